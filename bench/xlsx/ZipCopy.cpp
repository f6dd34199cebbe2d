// The floor of the .xlsx bench: a copy of an archive that reads every entry
// (inflated) and writes it again (deflated at level 6, as the engine writes
// its new parts), with libzip, as a whole process.
//   bench_xlsx_copy IN OUT
#include <zip.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_xlsx_copy IN OUT\n");
    return 2;
  }
  int error = 0;
  zip_t* in = zip_open(argv[1], ZIP_RDONLY, &error);
  zip_t* out = zip_open(argv[2], ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!in || !out) return 1;
  std::vector<std::string> contents(static_cast<size_t>(zip_get_num_entries(in, 0)));
  for (zip_uint64_t i = 0; i < contents.size(); ++i) {
    zip_stat_t st;
    zip_stat_index(in, i, 0, &st);
    contents[i].resize(st.size);
    zip_file_t* file = zip_fopen_index(in, i, 0);
    if (!file || zip_fread(file, contents[i].data(), st.size) != static_cast<zip_int64_t>(st.size)) return 1;
    zip_fclose(file);
    zip_source_t* source = zip_source_buffer(out, contents[i].data(), contents[i].size(), 0);
    const zip_int64_t added = zip_file_add(out, st.name, source, 0);
    // Deflated at the level the engine writes its new parts with.
    if (added < 0 || zip_set_file_compression(out, static_cast<zip_uint64_t>(added), ZIP_CM_DEFLATE, 6) != 0) return 1;
  }
  if (zip_close(out) != 0) return 1;
  zip_discard(in);
  return 0;
}
