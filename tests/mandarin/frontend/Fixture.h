#pragma once
// A small word table of our own for the front end's tests, written in the table's file format.

#include <string>
#include <string_view>

namespace mandarin::test {

// Writes the fixture table to a temporary file once and gives its path; removed at exit.
const std::string& fixtureTablePath();

std::u16string u16(std::string_view utf8);

}  // namespace mandarin::test
