// Module-internal reading of the developer installer's reply page.
//
// The installer speaks through its page in one of three ways, depending on the
// firmware: the sentences as visible text; script calls that hand a message to
// the page's message widget ('Set message content', '...'); or an inline
// script that parses a JSON object whose "messages" list holds them
// (JSON.parse('{"messages":[{"text":"Install Success.",...}],...}')).
// The page text that the install rules read is the visible text followed by
// the player's own messages from the two script forms; no other script
// content ever counts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace roku::internal {

// The visible text of an HTML text, on one line: script and style elements
// dropped whole, every tag replaced by a space, runs of white space made one
// space, trimmed. Character references are not decoded. Linear in the input.
std::string plainText(std::string_view html);

// The player's messages in the page's script elements, in document order:
// the "text" of every entry of the "messages" list of a JSON.parse('...')
// argument, and the argument after 'Set message content'. JavaScript string
// escapes are decoded. Malformed pieces give nothing. Linear in the input.
std::vector<std::string> playerMessages(std::string_view html);

// plainText(html), then the player's messages, joined with single spaces,
// on one line and trimmed: the text the install rules and the snippet read.
std::string pageText(std::string_view html);

// `text` with each run of white space made one space, and the ends trimmed.
std::string collapseSpaces(std::string_view text);

// The empty text, or " (\"TEXT\")" where TEXT is pageText(body) cut to 160
// characters (code points) followed by "..." when longer.
std::string snippet(std::string_view body);

}  // namespace roku::internal
