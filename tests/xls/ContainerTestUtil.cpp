/*
 * Moves workbooks between bytes in memory, files on disk and an outside checker for the container
 * tests. ReadWorkbook takes the workbook stream out of a container and RewriteWorkbook builds a
 * new container around a given payload, both without touching the disk. WriteFile then puts the
 * results in a folder from TempFolder, where RunPythonCheck can hand them to the script.
 */
#include "ContainerTestUtil.h"

#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "xls/ByteStream.h"
#include "xls/Ole2File.h"

namespace nuv2xls::test {

TBytes ReadWorkbook(const TBytes& container) {
  TMemoryStream source(container);
  TOle2File file(source);
  file.OpenNamedStream(kWorkbookStreamName);
  // The buffer is sized from the stream just opened, so the stream must be opened first.
  TBytes data(file.StreamSize());
  file.ReadStreamBytes(data.data(), data.size());
  return data;
}

TBytes RewriteWorkbook(const TBytes& container, const TBytes& payload) {
  TMemoryStream source(container);
  TMemoryStream output;
  {
    // The inner block ends the container object's life before the output's bytes are taken, so
    // nothing can write to them afterwards.
    TOle2File file(source);
    file.StartRewrite(output, kWorkbookStreamName);
    file.WriteBytes(payload.data(), payload.size());
    file.Close();
  }
  return output.TakeBytes();
}

void WriteFile(const std::string& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TBytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

std::string TempFolder(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("nuv2xls-" + name + "-" + std::to_string(::getpid()));
  // Leftovers of the same name are deleted, so the folder starts out empty; the caller removes it
  // after use.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

int RunPythonCheck(const std::vector<std::string>& args, std::string& output) {
  std::string command = "/usr/bin/python3 '" NUV2XLS_SOURCE_DIR "/tests/xls/check_container.py'";
  // Each argument is put in single quotes, so none may contain one itself.
  for (const auto& a : args) command += " '" + a + "'";
  command += " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  int status = pclose(pipe);
  // A script ended by a signal has no exit code and gives -1, as does a failed start of the shell.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace nuv2xls::test
