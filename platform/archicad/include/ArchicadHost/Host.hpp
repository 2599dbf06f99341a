// Everything the add-on may call of the host.
#pragma once

#include "ArchicadHost/AddOn.hpp"
#include "ArchicadHost/AddOnCommand.hpp"
#include "ArchicadHost/DG.hpp"
#include "ArchicadHost/Exceptions.hpp"
#include "ArchicadHost/Guid.hpp"
#include "ArchicadHost/JS.hpp"
#include "ArchicadHost/Menus.hpp"
#include "ArchicadHost/ProjectEvents.hpp"
#include "ArchicadHost/Resources.hpp"
#include "ArchicadHost/Types.hpp"
#include "ArchicadHost/UniString.hpp"
