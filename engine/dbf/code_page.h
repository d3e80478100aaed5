// The code page of a table's texts: Windows-1251 as the program uses it, or DOS 866, named
// by the header's language byte or, when that is 0, recognised from the texts themselves.
#pragma once

#include "header.h"

namespace engine::dbf {

// Converts the text fields of the records at `records` from DOS 866 to Windows-1251 in place
// when the header names 866, or names no page and the texts look like 866; records what it
// decided in `info` (dos866, codePageDetected, a lenient line for a page recognised as 866).
void convertCodePage(char *records, const Header &header, TableInfo &info);

} // namespace engine::dbf
