// Commands that other programs call through the host's add-on command interface.
#pragma once

#include "ArchicadHost/Types.hpp"

#include <memory>
#include <string>

class API_AddOnCommand {
public:
    virtual ~API_AddOnCommand() = default;
    virtual std::string GetName() const = 0;
    virtual std::string GetNamespace() const = 0;
};

// Ownership of the command passes to the host.
GSErrCode ACAPI_AddOnAddOnCommunication_InstallAddOnCommandHandler(std::unique_ptr<API_AddOnCommand> command);
