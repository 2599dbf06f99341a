// Undoable commands: every element change runs inside one.
#pragma once

#include "ArchicadHost/Types.hpp"
#include "ArchicadHost/UniString.hpp"

#include <functional>

// Runs `command` at once on the calling thread and returns its result
// unchanged. A non-zero result, or an exception leaving `command` (rethrown
// after the rollback), makes the host undo every element change the command
// made and the georeferencing it wrote; attributes, library items, property
// groups and definitions, classification systems and items are NOT undone.
// A successful command becomes one undo step named `undoString`. A call from
// inside a running command runs its body within the outer command.
GSErrCode ACAPI_CallUndoableCommand(const GS::UniString& undoString,
                                    const std::function<GSErrCode()>& command);
