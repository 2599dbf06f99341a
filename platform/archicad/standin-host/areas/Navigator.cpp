// Navigator items.
#include "StandinHost.hpp"

#include "ArchicadHost/Errors.hpp"

namespace Standin {
namespace {

GSErrCode SearchNavigatorItem(const API_NavigatorItem* criteria, GS::Array<API_NavigatorItem>* items) {
    if (auto failed = Host::Instance().Enter("ACAPI_Navigator_SearchNavigatorItem")) {
        return *failed;
    }
    if (criteria == nullptr || items == nullptr || criteria->mapId < API_ProjectMap ||
        criteria->mapId > API_MyViewMap) {
        return APIERR_BADPARS;
    }
    items->clear();
    for (const auto& item : Host::Instance().project.navigator) {
        if (item.mapId == criteria->mapId && item.itemType == criteria->itemType) {
            items->push_back(item);
        }
    }
    return NoError;
}

GSErrCode GetNavigatorItem(const API_Guid& guid, API_NavigatorItem* item) {
    if (auto failed = Host::Instance().Enter("ACAPI_Navigator_GetNavigatorItem")) {
        return *failed;
    }
    if (item == nullptr) {
        return APIERR_BADPARS;
    }
    for (const auto& known : Host::Instance().project.navigator) {
        if (known.guid == guid && known.mapId == item->mapId) {
            *item = known;
            return NoError;
        }
    }
    return APIERR_BADID;
}

} // namespace

namespace Areas {
void FillNavigator(ArchicadHost::FuncTable& table) {
    using ArchicadHost::Slot;
    Put(table, Slot::Navigator_SearchNavigatorItem, &SearchNavigatorItem);
    Put(table, Slot::Navigator_GetNavigatorItem, &GetNavigatorItem);
}
} // namespace Areas

} // namespace Standin
