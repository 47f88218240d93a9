// Text between Windows' UTF-16 and the DOS code page, which is the console's
// output code page (or the OEM code page when that is no single-byte one).
#pragma once

#include <string>
#include <string_view>

// The code page that DOS text is in.
unsigned dos_code_page();

// Makes `code_page` the DOS code page (the tests choose one).
void set_dos_code_page(unsigned code_page);

// `text` in the DOS code page; each character that the code page lacks (and
// each lone surrogate) becomes `lacking`.  *exact, when given, tells whether
// every character had its own byte.
std::string to_code_page(std::wstring_view text, char lacking, bool* exact = nullptr);
std::string to_utf8(std::wstring_view text);

// Upper case as Windows compares file names, letters of every script.
std::wstring upper_wide(std::wstring_view text);

// UTF-8 text upper-cased as upper_wide() does; empty when `text` is no
// valid UTF-8.
std::string upper_utf8(std::string_view text);

// Bytes of 80h and above upper-cased by the code page (as DOS's country case
// map does), a-z as DOS does.
std::string upper_code_page(std::string_view text);
