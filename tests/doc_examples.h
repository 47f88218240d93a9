// The examples that the README and the manual page show, read from the files
// themselves, so that the tests run each one as it is written.
#pragma once

#include <string>
#include <vector>

namespace doc_examples {

// The text of a file of the source tree ("README.md", "doc/redat.1").
std::string source_file(const std::string& relative);

// The command lines of the README's shell blocks that a user types at a
// prompt ("$ redat '*.txt'   # list"), without the prompt.
std::vector<std::string> readme_commands(const std::string& readme);

// The lines of the first text block that follows the paragraph holding
// `introduction`.
std::vector<std::string> readme_block_after(const std::string& readme, const std::string& introduction);

// The commands of the manual page's EXAMPLES section, as a user types them
// (the page's escapes for quotes, minus signs and backslashes undone).
// Throws on an escape that it does not know.
std::vector<std::string> manual_examples(const std::string& page);

// A command without its trailing shell comment and blanks.
std::string without_comment(const std::string& command);

}  // namespace doc_examples
