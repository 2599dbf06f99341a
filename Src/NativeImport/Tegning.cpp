// The drawing elements: polylines of lines and polygons, texts at points
// and zones of polygons. None of them carries map properties.
#include "NativeImport/Byggere.hpp"

#include "NativeImport/Byggedata.hpp"
#include "Shared/Json.hpp"
#include "Shared/Logg.hpp"
#include "NativeImport/Kartmerke.hpp"
#include "NativeImport/Oppslag.hpp"
#include "NativeImport/Prosjektreferanse.hpp"
#include "NativeImport/SkarvlinUtforer.hpp"
#include "Shared/Tekst.hpp"

#include "ArchicadHost/Drawing.hpp"
#include "ArchicadHost/Errors.hpp"
#include "ArchicadHost/Elements.hpp"
#include "ArchicadHost/Georeferencing.hpp"

#include <cmath>
#include <cstring>
#include <cwchar>
#include <optional>

namespace {

// The geometry's own pen: an integer written as one (no decimal point, no exponent).
std::optional<std::int16_t> EgenPenn(const rapidjson::Value& attr) {
    // The value must fit the 16 bits of a pen index. A number such as 40000 counts as no pen here,
    // so the caller falls back to its instruction's pen instead of getting a wrapped value.
    const rapidjson::Value* penn = FinnMedlem(attr, "penn");
    if (penn == nullptr || !penn->IsInt64()) {
        return std::nullopt;
    }
    const std::int64_t tall = penn->GetInt64();
    if (tall < -32768 || tall > 32767) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(tall);
}

// The memo's one-based coordinate list and contour ends for rings or paths.
void FyllPolygon(API_ElementMemo& memo, const std::vector<const std::vector<Koordinat>*>& ringer) {
    // Index 0 of both lists is a filler entry. Each contour end is the index of that ring's last
    // point: rings of 5 and 4 points give 10 coordinates and the ends {0, 5, 9}. The arc list is
    // emptied because these outlines have straight edges only.
    memo.coords.assign(1, API_Coord{});
    memo.pends.assign(1, 0);
    memo.parcs.clear();
    for (const auto* ring : ringer) {
        for (const Koordinat& p : *ring) {
            memo.coords.push_back(API_Coord{p.x, p.y});
        }
        memo.pends.push_back(static_cast<Int32>(memo.coords.size()) - 1);
    }
}

// The area centroid of a closed ring; its first point when it has no area.
API_Coord Tyngdepunkt(const std::vector<Koordinat>& ring) {
    // The sum s is twice the signed area, so the divisor 3s is six times the area, and its sign
    // cancels for either direction of travel. A square from (0,0) to (2,2) gives s = 8 and cx =
    // 24, hence x = 24 / 24 = 1. The ring must repeat its first point at the end, since no closing
    // edge is added here.
    double s = 0.0, cx = 0.0, cy = 0.0;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        const Koordinat& p = ring[i];
        const Koordinat& q = ring[i + 1];
        const double c = p.x * q.y - q.x * p.y;
        s += c;
        cx += (p.x + q.x) * c;
        cy += (p.y + q.y) * c;
    }
    // A ring whose points lie on one line sums to about zero and would divide by nearly nothing.
    // An empty ring gives the default coordinate.
    if (std::fabs(s) <= 1e-9) {
        return ring.empty() ? API_Coord{} : API_Coord{ring.front().x, ring.front().y};
    }
    return API_Coord{cx / (3.0 * s), cy / (3.0 * s)};
}

// Copies UTF-8 text into a fixed UTF-16 field, cut to fit with its zero.
template <std::size_t N> void SettFelt(wchar_t (&felt)[N], const std::string& utf8) {
    // The cut text has at most N - 1 units. Zeroing the whole field first therefore leaves a
    // terminator after the copy and nothing of an earlier, longer value.
    const std::wstring kuttet = KuttTilFelt(Utf8TilBred(utf8), N);
    std::wmemset(felt, L'\0', N);
    std::wmemcpy(felt, kuttet.data(), kuttet.size());
}

} // namespace

namespace {

// Reports a failure that ends the run: the callers return an error code right after it. The log
// line is written even when no event receiver is set.
void Elementfeil(Kontekst& k, const std::string& melding) {
    LoggLinje("NATIV ELEMENT: " + melding);
    if (k.hendelse != nullptr) {
        SendFeil(*k.hendelse, "native", melding + " Element changes were cancelled.");
    }
}

// Whether the run's storey is one of the project's, asked once per run.
GSErrCode SjekkEtasje(Kontekst& k) {
    // Only a confirmed storey is remembered; a failed check asks the host again next time.
    if (k.etasjeBekreftet) {
        return NoError;
    }
    API_StoryInfo etasjer;
    if (const GSErrCode feil = ACAPI_ProjectSetting_GetStorySettings(&etasjer); feil != NoError) {
        Elementfeil(k, "The project's storeys could not be read.");
        return feil;
    }
    // The storey is matched by its own index, not by its place in the list, since storeys below
    // ground have negative indexes.
    for (const auto& etasje : etasjer.data) {
        if (etasje.index == k.etasjeIndeks) {
            k.etasjeBekreftet = true;
            return NoError;
        }
    }
    Elementfeil(k, "The storey " + std::to_string(k.etasjeIndeks) + " does not exist in the project.");
    return APIERR_BADINDEX;
}

} // namespace

GSErrCode LagIkkeTilgjengelig(Kontekst& k, const std::string& lag) {
    Elementfeil(k, lag.empty() ? std::string("A map layer without a name cannot be made.")
                               : "The map layer \"" + lag + "\" could not be created or opened.");
    return APIERR_GENERAL;
}

// Prepares an element for the builders, which then fill in geometry and style. The type goes in
// first because the host picks the defaults by it. Storey and layer come after the defaults, which
// would otherwise overwrite them. With a memo given, its default content is loaded too, so callers
// must fill their own geometry afterwards.
GSErrCode NyttElement(Kontekst& k, API_ElemTypeID type, const std::string& lag, API_Element& element,
                      API_ElementMemo* memo) {
    if (const GSErrCode feil = SjekkEtasje(k); feil != NoError) {
        return feil;
    }
    element.header.typeID = type;
    if (const GSErrCode feil = ACAPI_Element_GetDefaults(&element, memo); feil != NoError) {
        return feil;
    }
    element.header.floorInd = k.etasjeIndeks;
    element.header.layer = k.lag.Sikre(lag);
    if (element.header.layer == APIInvalidAttributeIndex) {
        return LagIkkeTilgjengelig(k, lag);
    }
    return NoError;
}

// The element is counted only once it is marked; a failed mark goes back to the caller as an
// error.
GSErrCode MerkOgTell(Kontekst& k, const API_Elem_Head& hode, const rapidjson::Value* attr) {
    if (const GSErrCode feil = MerkElement(hode); feil != NoError) {
        return feil;
    }
    if (attr != nullptr) {
        k.egenskaper.SettKartegenskaper(hode.guid, *attr);
    }
    ++k.antallOpprettet;
    return NoError;
}

// A host refusal to create the element is logged and answered with NoError, so one bad geometry
// does not stop the import. Only a failure to mark a created element is passed on. Marking has to
// follow creation, which gives the header its guid.
GSErrCode OpprettOgMerk(Kontekst& k, API_Element& element, API_ElementMemo* memo, const char* etikett) {
    if (const GSErrCode feil = ACAPI_Element_Create(&element, memo); feil != NoError) {
        LoggNativFeil(k, etikett, feil);
        return NoError;
    }
    return MerkOgTell(k, element.header, nullptr);
}

// The size counts the terminating zero: a field of 10 units keeps at most 9, or 8 when the ninth
// would be the first half of a pair. The zero check keeps the subtraction below from wrapping
// around.
std::wstring KuttTilFelt(const std::wstring& tekst, std::size_t enheter) {
    if (enheter == 0) {
        return {};
    }
    std::size_t lengde = std::min(tekst.size(), enheter - 1);
    // Never keep the first half of a surrogate pair without its second.
    if (lengde > 0 && lengde < tekst.size() && tekst[lengde - 1] >= 0xD800 && tekst[lengde - 1] <= 0xDBFF) {
        --lengde;
    }
    return tekst.substr(0, lengde);
}

// Makes a separate polyline of each path, so a polygon with two usable holes becomes three
// elements. A geometry of another type is counted as skipped once.
GSErrCode ByggPolylinjer(Kontekst& k, const rapidjson::Value& geom, const rapidjson::Value& attr,
                         const std::string& lag, std::int16_t instruksjonspenn) {
    std::vector<std::vector<Koordinat>> baner;
    const std::string type = HentStreng(geom, "type");
    if (type == "linje") {
        if (const rapidjson::Value* koord = FinnMedlem(geom, "koord")) {
            baner.push_back(LesKoordinater(*koord));
        }
    } else if (type == "polygon") {
        if (const rapidjson::Value* ytre = FinnMedlem(geom, "ytre")) {
            baner.push_back(LesKoordinater(*ytre));
        }
        if (const rapidjson::Value* hull = FinnMedlem(geom, "hull"); hull != nullptr && hull->IsArray()) {
            for (const auto& ring : hull->GetArray()) {
                baner.push_back(LesKoordinater(ring));
            }
        }
    } else {
        ++k.antallHoppetOver;
        return NoError;
    }
    // Repeated points go; a ring keeps its closing point, and a hole ring
    // left with fewer than three distinct points is no path.
    for (std::size_t i = 0; i < baner.size(); ++i) {
        const bool ring = type == "polygon";
        baner[i] = UtenGjentakelser(baner[i], ring);
        // The path at index 0 is exempt from the hole test. A rejected hole is emptied rather than
        // erased, which keeps the indexes steady; the size check in the next loop then passes over
        // it.
        if (ring && i > 0 && !BeholdHull(k, "POLYLINJE", UlikePunkter(baner[i]))) {
            baner[i].clear();
        }
    }
    // The geometry's own pen wins over the instruction's, even when it is zero or negative. Such a
    // value then fails the check below, and the default pen stays.
    const std::int16_t penn = EgenPenn(attr).value_or(instruksjonspenn);
    const API_AttributeIndex linjetype = FinnAttributt(API_LinetypeID, HentStreng(attr, "linjetype"));
    for (const auto& bane : baner) {
        if (bane.size() < 2) {
            continue;
        }
        API_Element element;
        if (const GSErrCode feil = NyttElement(k, API_PolyLineID, lag, element, nullptr); feil != NoError) {
            return feil;
        }
        // The count leaves out the filler at index 0 of the memo's coordinates.
        element.polyLine.poly = API_Polygon{static_cast<Int32>(bane.size()), 1, 0};
        if (penn > 0) {
            element.polyLine.pen = penn;
        }
        // Order decides the line type: the host default, then the run's solid type if there is
        // one, then the type named by the geometry if the project has it.
        if (k.heltrukkenLinjetype != APIInvalidAttributeIndex) {
            element.polyLine.ltypeInd = k.heltrukkenLinjetype;
        }
        if (linjetype != APIInvalidAttributeIndex) {
            element.polyLine.ltypeInd = linjetype;
        }
        Memoeier memo;
        FyllPolygon(memo.memo, {&bane});
        if (const GSErrCode feil = OpprettOgMerk(k, element, &memo.memo, "polylinje"); feil != NoError) {
            return feil;
        }
    }
    return NoError;
}

// Places one text at a point. Wrong geometry or a missing label is counted as skipped before the
// host is asked for anything.
GSErrCode ByggTekst(Kontekst& k, const rapidjson::Value& geom, const rapidjson::Value& attr,
                    const std::string& lag) {
    const rapidjson::Value* koord = FinnMedlem(geom, "koord");
    if (HentStreng(geom, "type") != "punkt" || koord == nullptr) {
        ++k.antallHoppetOver;
        return NoError;
    }
    std::string etikett;
    // The order is the priority: the first key with a non-empty value is used. With both "navn"
    // and "tekst" present, "navn" is shown.
    for (const char* nokkel : {"matrikkelnummer", "navn", "tekst", "label", "gnrbnr", "gatenavn", "stedsnavn"}) {
        etikett = HentStreng(attr, nokkel);
        if (!etikett.empty()) {
            break;
        }
    }
    if (etikett.empty()) {
        ++k.antallHoppetOver;
        return NoError;
    }
    API_Element element;
    if (const GSErrCode feil = NyttElement(k, API_TextID, lag, element, nullptr); feil != NoError) {
        return feil;
    }
    const Koordinat punkt = LesKoordinat(*koord);
    element.text.loc = API_Coord{punkt.x, punkt.y};
    double malestokk = 0.0;
    // The negated comparison also catches a scale that is not a number, so the division below has
    // a positive divisor.
    if (ACAPI_Drawing_GetDrawingScale(&malestokk) != NoError || !(malestokk > 0.0)) {
        malestokk = 1.0;
    }
    // 800 / scale millimetres on paper are 0.8 m in the model at every scale;
    // the letters keep that model height when the scale changes later.
    const double storrelse = 800.0 / malestokk;
    element.text.size = storrelse;
    element.text.multiStyle = true;
    element.text.fixedSize = false;

    Memoeier memo;
    memo.memo.textContent = GS::UniString::FromUtf8(etikett);
    // The length comes from the converted string, not from the UTF-8 bytes: "Øvre" is 5 bytes but
    // 4 units. Paragraph and run must both span this length to cover the whole text.
    const auto lengde = static_cast<Int32>(memo.memo.textContent.GetLength());
    API_TextParagraph avsnitt;
    avsnitt.from = 0;
    avsnitt.range = lengde;
    avsnitt.lineSpacing = -1.0;
    API_TextRun bit;
    bit.from = 0;
    bit.range = lengde;
    bit.pen = element.text.pen;
    bit.font = element.text.font;
    bit.size = storrelse;
    avsnitt.runs.push_back(bit);
    memo.memo.paragraphs.push_back(avsnitt);
    return OpprettOgMerk(k, element, &memo.memo, "tekst");
}

// Tries the outline as one zone first and splits it into regular parts only when the host rejects
// the polygon itself.
GSErrCode ByggSone(Kontekst& k, const rapidjson::Value& geom, const rapidjson::Value& attr,
                   const std::string& lag) {
    const rapidjson::Value* ytre = FinnMedlem(geom, "ytre");
    if (HentStreng(geom, "type") != "polygon" || ytre == nullptr) {
        ++k.antallHoppetOver;
        return NoError;
    }
    std::vector<std::vector<Koordinat>> ringer{UtenGjentakelser(LesKoordinater(*ytre), true)};
    if (!AvgrenserFlate(ringer.front())) {
        ++k.antallHoppetOver;
        return NoError;
    }
    if (const rapidjson::Value* hull = FinnMedlem(geom, "hull"); hull != nullptr && hull->IsArray()) {
        for (const auto& ring : hull->GetArray()) {
            LeggTilHull(k, "SONE", LesKoordinater(ring), ringer);
        }
    }
    API_Element element;
    Memoeier memo;
    if (const GSErrCode feil = NyttElement(k, API_ZoneID, lag, element, &memo.memo); feil != NoError) {
        return feil;
    }
    element.zone.manual = true; // the boundary is the polygon given, not found from walls

    // These pointers refer into the ring list, so no ring may be added to it from here on.
    std::vector<const std::vector<Koordinat>*> alle;
    std::size_t punkter = 0;
    for (const auto& ring : ringer) {
        alle.push_back(&ring);
        punkter += ring.size();
    }
    FyllPolygon(memo.memo, alle);
    // An outer ring of 5 points and a hole of 4 give 9 points in 2 contours, matching the ends {0,
    // 5, 9} in the memo.
    element.zone.poly = API_Polygon{static_cast<Int32>(punkter), static_cast<Int32>(ringer.size()), 0};
    element.zone.pos = Tyngdepunkt(ringer.front());

    std::string navn = HentStreng(attr, "formal");
    if (navn.empty()) {
        navn = HentStreng(attr, "navn");
    }
    std::string nummer = HentStreng(attr, "kode");
    if (nummer.empty()) {
        nummer = HentStreng(attr, "formalkode");
    }
    // Name and number are set before the first attempt, so the parts made later from the same
    // element carry them as well.
    SettFelt(element.zone.roomName, navn);
    SettFelt(element.zone.roomNoStr, nummer);
    // Creation is called directly here because the exact host code decides whether splitting is
    // worth trying; the shared helper would log it and hide it.
    const GSErrCode direkte = ACAPI_Element_Create(&element, &memo.memo);
    if (direkte == NoError) {
        return MerkOgTell(k, element.header, nullptr);
    }
    if (direkte != APIERR_BADPOLY && direkte != APIERR_IRREGULARPOLY) {
        LoggNativFeil(k, "sone", direkte);
        return NoError;
    }
    // An outline that touches or crosses itself, or holes that overlap: one
    // zone per regular part, with the same name and number.
    Regulariserte deler;
    // When splitting succeeds but yields no parts there is no new error to report, so the original
    // rejection is logged.
    if (const GSErrCode feil = Regulariser(memo.memo, deler); feil != NoError || deler.deler.empty()) {
        LoggNativFeil(k, "sone", feil != NoError ? feil : direkte);
        return NoError;
    }
    LoggLinje("NATIV SONE: regulariserte deler=" + std::to_string(deler.deler.size()) +
              "; tema=" + k.gjeldendeTema + " geometri=" + std::to_string(k.gjeldendeGeometri));
    for (const API_RegularizedPoly& del : deler.deler) {
        element.zone.poly = BrukDel(del, memo.memo);
        std::vector<Koordinat> omriss;
        // The first contour of a part is its outer ring. With ends {0, 5, 9} the loop takes points
        // 1 to 5, closing point included, as the centroid needs.
        for (auto i = static_cast<std::size_t>(del.pends[0]) + 1; i <= static_cast<std::size_t>(del.pends[1]); ++i) {
            omriss.push_back(Koordinat{del.coords[i].x, del.coords[i].y, 0.0, false});
        }
        element.zone.pos = Tyngdepunkt(omriss);
        // Each created part adds to the count, so one geometry can count several times. A part the
        // host refuses is logged and the rest still follow.
        if (const GSErrCode feil = OpprettOgMerk(k, element, &memo.memo, "sone"); feil != NoError) {
            return feil;
        }
    }
    return NoError;
}
