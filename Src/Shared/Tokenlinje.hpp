// The one place that decides whether a line of engine output, or an event
// bound for the page, carries a sign-in token. Every log line about engine
// output and every relay to the page asks here, so that a token can never
// reach the plugin log or the page by a road that forgot to look.
#pragma once

#include <string>

// True when the line is a token line (its "type" is "token"), or holds one
// anywhere inside it: an object whose "type" is "token", or a member named
// "token", at any depth. The text is looked at as it is, so a line that does
// not parse as JSON (cut off, say) is judged by the same signs.
bool BarerToken(const std::string& linje);
