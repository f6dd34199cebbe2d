// The tagged value in which a cell value travels from the report builder to
// the workbook facade: the record layer's variant.
#pragma once
#include "xls/records/Variant.h"
