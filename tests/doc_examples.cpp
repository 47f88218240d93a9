/*
 * Reads the project's documents line by line and picks out the examples for the tests to run.
 * source_file loads a document whole, and the extractors work on that text: README fences switch a
 * block on and off, while in the manual the .SH, .RS and .RE requests decide which .B lines count.
 * No state is kept between calls. A document that cannot be read, a missing text block and an
 * unknown escape throw rather than yield an empty or partial result.
 */
#include "tests/doc_examples.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef REDAT_SOURCE_DIR
#define REDAT_SOURCE_DIR "."
#endif

namespace doc_examples {

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::string trimmed_right(std::string text) {
  size_t end = text.find_last_not_of(" \t");
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

// The manual's text of a line as it renders: \(aq a quote, \(dq a double
// quote, \- a minus sign, \e a backslash.
std::string unescaped(const std::string& text) {
  std::string plain;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\\') {
      plain += text[at];
      continue;
    }
    std::string rest = text.substr(at + 1);
    if (rest.rfind("(aq", 0) == 0) {
      plain += '\'';
      // Three here and one from the loop's own step pass the four characters of the escape.
      at += 3;
    } else if (rest.rfind("(dq", 0) == 0) {
      plain += '"';
      at += 3;
    } else if (rest.rfind('-', 0) == 0) {
      plain += '-';
      at += 1;
    } else if (rest.rfind('e', 0) == 0) {
      plain += '\\';
      at += 1;
    } else {
      throw std::runtime_error("an escape the examples do not know: " + text);
    }
  }
  return plain;
}

}  // namespace

std::string source_file(const std::string& relative) {
  std::ifstream stream(std::string(REDAT_SOURCE_DIR) + "/" + relative, std::ios::binary);
  if (!stream) throw std::runtime_error("cannot read " + relative);
  std::stringstream text;
  text << stream.rdbuf();
  return text.str();
}

std::vector<std::string> readme_commands(const std::string& readme) {
  std::vector<std::string> commands;
  bool in_shell_block = false;
  for (const std::string& line : lines_of(readme)) {
    if (line.rfind("```", 0) == 0) {
      // A fence opens a shell block only when it reads exactly ```sh; one that closes a block or
      // opens another kind leaves this false.
      in_shell_block = !in_shell_block && line == "```sh";
      continue;
    }
    if (in_shell_block && line.rfind("$ ", 0) == 0) commands.push_back(line.substr(2));
  }
  return commands;
}

std::vector<std::string> readme_block_after(const std::string& readme, const std::string& introduction) {
  std::vector<std::string> lines = lines_of(readme);
  size_t at = 0;
  while (at < lines.size() && lines[at].find(introduction) == std::string::npos) ++at;
  while (at < lines.size() && lines[at] != "```text") ++at;
  std::vector<std::string> block;
  // The first step passes the opening fence. If no fence was found, the position is already past
  // the last line, so nothing is added and the check below throws, as it does for a block that
  // never closes.
  for (++at; at < lines.size() && lines[at] != "```"; ++at) block.push_back(lines[at]);
  if (at >= lines.size()) throw std::runtime_error("no text block after: " + introduction);
  return block;
}

std::vector<std::string> manual_examples(const std::string& page) {
  std::vector<std::string> examples;
  bool in_examples = false;
  bool in_indent = false;
  for (const std::string& line : lines_of(page)) {
    // The next section heading of another name ends the examples.
    if (line.rfind(".SH ", 0) == 0) in_examples = line == ".SH EXAMPLES";
    if (!in_examples) continue;
    if (line == ".RS") in_indent = true;
    if (line == ".RE") in_indent = false;
    if (in_indent && line.rfind(".B ", 0) == 0) examples.push_back(unescaped(line.substr(3)));
  }
  return examples;
}

std::string without_comment(const std::string& command) {
  // The examples quote no '#', so the first one outside quotes begins the comment.
  bool quoted = false;
  for (size_t at = 0; at < command.size(); ++at) {
    // In redat '*.txt'   # list the quotes have closed before the #, so the result is redat
    // '*.txt'.
    if (command[at] == '\'') quoted = !quoted;
    if (command[at] == '#' && !quoted) return trimmed_right(command.substr(0, at));
  }
  return trimmed_right(command);
}

}  // namespace doc_examples
