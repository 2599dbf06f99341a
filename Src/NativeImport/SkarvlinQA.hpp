// The QA command that test programs call through the host's add-on command
// interface. It exists only where a QA root folder is configured.
#pragma once

#include "ArchicadHost/AddOnCommand.hpp"

#include <string>

namespace SkarvlinQA {

// The configured QA root as a canonical path, empty when none is configured
// or the configured one is unusable. From "SKARVLIN_QA_ROOT", else from
// "qa-root.cfg" in the local data folder.
std::wstring FinnQaRot();

// True when `sti` lies strictly inside `rot` (both must exist).
bool ErInnenforRot(const std::wstring& sti, const std::wstring& rot);

class Kommando : public API_AddOnCommand {
public:
    explicit Kommando(std::wstring rot) : rot_(std::move(rot)) {}
    ~Kommando() override = default;

    std::string GetName() const override { return "ImportTest"; }
    std::string GetNamespace() const override { return "SkarvlinDevelopment"; }

    const std::wstring& Rot() const { return rot_; }

private:
    std::wstring rot_;
};

} // namespace SkarvlinQA
