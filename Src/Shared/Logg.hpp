// The plugin log, the user's data folders, long paths and atomic file writes.
// None of these report failure by exception.
#pragma once

#include <string>

// The roaming data folder "<APPDATA>\Skarvlin" (or "Skarvlin" at the root of
// drive C when APPDATA is missing, empty or 260 characters or longer). Asks
// the file system to create the folder on every call.
std::wstring AppDataMappe();

// The local data folder "<LOCALAPPDATA>\Skarvlin", by the same rule.
std::wstring LokalDataMappe();

// The value of a data-folder variable when it holds 1 to 259 characters (the
// values the data folders take); false for a missing, empty or longer one.
bool LesDataVariabel(const wchar_t* variabel, std::wstring& verdi);

// Creates `mappe` with every missing level; true when it exists at the end.
bool LagMappeMedForeldre(const std::wstring& mappe);

// Appends one line (the message, then CR LF) to "plugin_log.txt" in the
// roaming data folder. Any thread. Never throws; failures are dropped.
// The file stays open between lines; each line has been written to it when
// the call returns.
void LoggLinje(const std::string& melding);

// Closes the log file (the add-on's unload). A later line opens it again.
void LukkLogg();

// The long form of an existing path (8.3 names expanded); the input when the
// path does not exist or the query fails.
std::wstring LangSti(const std::wstring& sti);

// Replaces `maal` with exactly `data`, through a staging file in the same
// folder, flushed and renamed over the target. False on any failure, with the
// target untouched and no staging file left.
bool SkrivAtomisk(const std::wstring& maal, const std::string& data);

// The second form: stages in "<maal>.tmp" and renames it over the target.
bool SkrivAtomiskTmp(const std::wstring& maal, const std::string& data);
