/*
 * Holds the table that ties each subcommand's name to its usage line and function. The tool's main
 * searches it by name and builds its help from it, so a new row is enough to make a subcommand
 * both callable and documented.
 */
#include "Commands.h"

namespace nuv2xls::tool {

const std::vector<TCommand>& Commands() {
  static const std::vector<TCommand> commands = {
      {"streams", "streams FILE      every directory entry: name, type, size", RunStreams},
      {"records", "records FILE      the Workbook stream's records: offset, id, name, length, CONTINUEs", RunRecords},
      {"copy", "copy IN OUT       rewrite the container with its Workbook stream copied", RunCopy},
      {"info", "info FILE         sheets, active sheet, defined names and comments as the facade gives them", RunInfo},
      {"roundtrip",
       "roundtrip IN OUT [--overwrite] [--set SHEET,ROW,COLUMN=VALUE]... [--set-file FILE]...  load, put values, save",
       RunRoundtrip},
  };
  return commands;
}

}  // namespace nuv2xls::tool
