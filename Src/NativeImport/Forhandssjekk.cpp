#include "NativeImport/Forhandssjekk.hpp"

#include "NativeImport/Byggedata.hpp"

#include <rapidjson/reader.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Every callback says what it accepts and passes what it accepts on to
// `Neste`; answering false stops the reader.
template <class Neste>
class Grensesjekk : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Grensesjekk<Neste>> {
public:
    Grensesjekk(std::uint64_t budsjett, Neste& neste) : budsjett_(budsjett), neste_(neste) {}

    bool Null() { return Ta() && neste_.Null(); }
    bool Bool(bool b) { return Ta() && neste_.Bool(b); }
    bool Int(int i) { return Ta() && neste_.Int(i); }
    bool Uint(unsigned u) { return Ta() && neste_.Uint(u); }
    bool Int64(std::int64_t i) { return Ta() && neste_.Int64(i); }
    bool Uint64(std::uint64_t u) { return Ta() && neste_.Uint64(u); }
    bool Double(double tall) { return std::isfinite(tall) && Ta() && neste_.Double(tall); }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; } // not asked for
    bool String(const char* s, rapidjson::SizeType lengde, bool kopi) {
        return Streng(lengde) && neste_.String(s, lengde, kopi);
    }
    bool Key(const char* s, rapidjson::SizeType lengde, bool kopi) {
        return Streng(lengde) && neste_.Key(s, lengde, kopi);
    }
    bool StartObject() { return Start() && neste_.StartObject(); }
    bool EndObject(rapidjson::SizeType n) { return Slutt() && neste_.EndObject(n); }
    bool StartArray() { return Start() && neste_.StartArray(); }
    bool EndArray(rapidjson::SizeType n) { return Slutt() && neste_.EndArray(n); }

private:
    bool Ta() {
        if (budsjett_ == 0) {
            return false;
        }
        --budsjett_;
        return true;
    }
    bool Streng(rapidjson::SizeType lengde) { return lengde < kMaksStrengLengde && Ta(); }
    bool Start() { return ++dybde_ <= kMaksJsonDybde && Ta(); }
    bool Slutt() {
        --dybde_;
        return true;
    }

    std::uint64_t budsjett_;
    unsigned dybde_ = 0;
    Neste& neste_;
};

// Takes every value (the checks alone).
struct IngenMottaker : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, IngenMottaker> {};

// The reader's input stream over a text source, read in blocks and never
// beyond `storrelse` bytes; at the end it shows a zero byte, as the reader
// expects.
class Blokkstrom {
public:
    typedef char Ch;

    Blokkstrom(const Tekstkilde& kilde, std::uint64_t storrelse)
        : kilde_(kilde), igjen_(storrelse), blokk_(std::min<std::uint64_t>(storrelse, kBlokk) + 1) {
        Fyll();
    }

    Ch Peek() const { return *naa_; }
    Ch Take() {
        const Ch c = *naa_;
        if (naa_ != slutt_) {
            ++naa_;
            if (naa_ == slutt_) {
                Fyll();
            }
        }
        return c;
    }
    std::size_t Tell() const { return static_cast<std::size_t>(lest_ - static_cast<std::uint64_t>(slutt_ - naa_)); }

    // Writing is for parsing in place, which this stream is not for.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    std::size_t PutEnd(Ch*) { return 0; }

private:
    static constexpr std::uint64_t kBlokk = 1u << 16;

    void Fyll() {
        std::size_t fikk = 0;
        if (igjen_ > 0) {
            const auto onsket = static_cast<std::size_t>(std::min<std::uint64_t>(igjen_, blokk_.size() - 1));
            fikk = std::min(kilde_(blokk_.data(), onsket), onsket);
            if (fikk == 0) {
                igjen_ = 0; // the source ended early: the text ends here
            }
        }
        igjen_ -= fikk;
        lest_ += fikk;
        blokk_[fikk] = '\0';
        naa_ = blokk_.data();
        slutt_ = naa_ + fikk;
    }

    const Tekstkilde& kilde_;
    std::uint64_t igjen_;
    std::uint64_t lest_ = 0;
    std::vector<char> blokk_;
    char* naa_ = nullptr;
    char* slutt_ = nullptr;
};

constexpr unsigned kFlagg = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;

// A byte-order mark is a syntax error here, not something to skip. Strings
// are checked as UTF-8: a string that is not would be copied into event
// lines that the page cannot decode. The reader takes a zero byte for the
// end of the text, so content after one would go unseen: the whole size
// must have been read.
bool Avslutt(const rapidjson::ParseResult& resultat, const Blokkstrom& strom, std::uint64_t storrelse,
             bool* ugyldigUtf8) {
    if (ugyldigUtf8 != nullptr) {
        *ugyldigUtf8 = resultat.Code() == rapidjson::kParseErrorStringInvalidEncoding;
    }
    return !resultat.IsError() && strom.Tell() == storrelse;
}

} // namespace

bool ForhandssjekkJson(std::string_view tekst, std::uint64_t budsjett, bool* ugyldigUtf8) {
    std::size_t lest = 0;
    const Tekstkilde kilde = [&](char* ut, std::size_t plass) {
        const std::size_t n = std::min(plass, tekst.size() - lest);
        std::memcpy(ut, tekst.data() + lest, n);
        lest += n;
        return n;
    };
    Blokkstrom strom(kilde, tekst.size());
    IngenMottaker ingen;
    Grensesjekk<IngenMottaker> sjekk(budsjett, ingen);
    rapidjson::Reader leser;
    const rapidjson::ParseResult resultat = leser.Parse<kFlagg>(strom, sjekk);
    return Avslutt(resultat, strom, tekst.size(), ugyldigUtf8);
}

bool ParseMedGrenser(const Tekstkilde& kilde, std::uint64_t storrelse, rapidjson::Document& dokument,
                     std::uint64_t budsjett, bool* ugyldigUtf8) {
    Blokkstrom strom(kilde, storrelse);
    rapidjson::ParseResult resultat;
    // The document takes the checked events; it keeps the value only when
    // the whole text parsed.
    const auto generator = [&](rapidjson::Document& mottaker) {
        Grensesjekk<rapidjson::Document> sjekk(budsjett, mottaker);
        rapidjson::Reader leser;
        resultat = leser.Parse<kFlagg>(strom, sjekk);
        return !resultat.IsError();
    };
    dokument.Populate(generator);
    return Avslutt(resultat, strom, storrelse, ugyldigUtf8);
}
