// copy IN OUT: loads the container, reads its whole Workbook stream and writes
// it back into a rewritten container. The output is built beside OUT and
// renamed into place once it reads back, so OUT may be IN and a failed copy
// leaves nothing behind.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "Commands.h"
#include "xls/ByteStream.h"
#include "xls/Ole2Error.h"
#include "xls/Ole2File.h"

namespace nuv2xls::tool {

namespace {

// The copy has to give its Workbook stream back as written: the container
// is never left in a form its own reader refuses.
void RequireReadBack(const std::string& file, const std::vector<std::uint8_t>& workbook) {
  TFileStream written{file, TFileStream::TMode::Read};
  TOle2File container(written, file);
  container.OpenNamedStream(kWorkbookStreamName);
  std::vector<std::uint8_t> back(static_cast<size_t>(container.StreamSize()));
  container.ReadStreamBytes(back.data(), back.size());
  // A short stream is padded up to the mini-stream cutoff.
  if (back.size() < workbook.size() || !std::equal(workbook.begin(), workbook.end(), back.begin()))
    throw EOle2Error(ole2msg::FileInvalid(file, "the copy does not give its Workbook stream back as written"));
}

}  // namespace

int RunCopy(const TArgs& args, TToolOutput& output) {
  if (args.size() != 2) throw std::invalid_argument("usage: copy IN OUT");
  const std::string target(args[1]);
  const std::string partial = target + ".partial";
  std::vector<std::uint8_t> workbook;
  try {
    TFileStream source{std::string(args[0]), TFileStream::TMode::Read};
    TOle2File container(source, std::string(args[0]));
    container.OpenNamedStream(kWorkbookStreamName);
    workbook.resize(container.StreamSize());
    container.ReadStreamBytes(workbook.data(), workbook.size());
    TFileStream target(partial, TFileStream::TMode::Create);
    container.StartRewrite(target, kWorkbookStreamName);
    container.WriteBytes(workbook.data(), workbook.size());
    container.Close();
    target.Flush();
    RequireReadBack(partial, workbook);
  } catch (...) {
    std::remove(partial.c_str());
    throw;
  }
  std::filesystem::rename(partial, target);
  output.Row({{"output", target}, {"stream", "Workbook"}, {"size", static_cast<std::int64_t>(workbook.size())}},
             "copied Workbook (" + std::to_string(workbook.size()) + " bytes) to " + target);
  return 0;
}

}  // namespace nuv2xls::tool
