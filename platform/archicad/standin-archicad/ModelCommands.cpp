// Driver command for the project model:
//   {"cmd":"dump_model"} -> {"model":{...}} the whole project model (databases
//        with their elements, attributes, georeferencing, stories, navigator
//        items, embedded library, properties, classifications, undo steps)
#include "Driver.hpp"
#include "StandinHost.hpp"

namespace StandinArchicad {
namespace {

const RegisterCommand kDumpModel{"dump_model", [](const rapidjson::Value&, Writer& w) {
                                     const std::string model = Standin::Host::Instance().project.DumpJson();
                                     w.Key("model");
                                     w.RawValue(model.c_str(), model.size(), rapidjson::kObjectType);
                                 }};

} // namespace
} // namespace StandinArchicad
