// SHA-256 digests: the holder, a file through the host's file layer, and a
// file through a stream with a size limit.
#include "NativeImport/Sha256.hpp"

#include "ArchicadHost/Host.hpp"

#include "support/StandinFixture.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <winioctl.h>

#include <string>

namespace {

// Checks SHA-256 digests at three levels: the incremental holder, a file read through the host's
// file layer, and a file read with a caller's size limit. The holder is tested first against fixed
// digests; the file tests then use it, fed in one piece, to work out the expected answer for
// larger contents. Failure is reported as an empty string throughout, so the tests keep it apart
// from the digest of empty content, which is kTom. Where two failures give the same empty string,
// the host's call counts tell them apart.
const std::string kTom = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Sha256Beregner, KnownDigestsInPiecesAndOnce) {
    {
        Sha256Beregner sha;
        EXPECT_EQ(sha.Hex(), kTom);
    }
    {
        Sha256Beregner sha;
        ASSERT_TRUE(sha.LeggTil("a", 1));
        // An empty piece between two others is accepted and leaves the digest that of "abc".
        ASSERT_TRUE(sha.LeggTil("", 0));
        ASSERT_TRUE(sha.LeggTil("bc", 2));
        EXPECT_EQ(sha.Hex(), kAbc);
        // Hex ends the holder: a second Hex gives "" and LeggTil then refuses, so each digest
        // needs a fresh object.
        EXPECT_EQ(sha.Hex(), "") << "a finished digest is not finished again";
        EXPECT_FALSE(sha.LeggTil("x", 1));
    }
    {
        // These 56 bytes do not fit one 64-byte block once padded: 56 + 1 marker byte + 8 length
        // bytes = 65, so the padding spills into a second block.
        const std::string to = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
        Sha256Beregner sha;
        ASSERT_TRUE(sha.LeggTil(to.data(), to.size()));
        EXPECT_EQ(sha.Hex(), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    }
}

TEST(Sha256Beregner, APieceAboveFourGigabytesSpoilsTheDigest) {
    Sha256Beregner sha;
    // The claimed size is 2^32, the smallest that 32 bits cannot hold; cut to 32 bits it would
    // become 0 and pass as an empty piece.
    const char byte = 0;
    // The size alone is refused; the bytes are never read.
    EXPECT_FALSE(sha.LeggTil(&byte, static_cast<std::size_t>(4294967296ull)));
    // The refusal must be remembered: nothing else was added, so a holder that forgot it would
    // answer kTom here.
    EXPECT_EQ(sha.Hex(), "");
}

// A file of `storrelse` bytes that takes no disk space.
void LagGlisseFil(const std::wstring& sti, long long storrelse) {
    HANDLE fil =
        CreateFileW(sti.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(fil, INVALID_HANDLE_VALUE);
    DWORD ut = 0;
    // Marked sparse before the file is extended, so that the new range needs no disk clusters.
    DeviceIoControl(fil, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ut, nullptr);
    LARGE_INTEGER slutt;
    slutt.QuadPart = storrelse;
    // SetEndOfFile cuts or extends at the current file pointer, so the pointer has to be moved
    // first.
    ASSERT_TRUE(SetFilePointerEx(fil, slutt, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(fil));
    CloseHandle(fil);
}

class Sha256Filer : public TestSupport::StandinTest {};

TEST_F(Sha256Filer, ThroughTheHostsFileLayer) {
    const std::wstring tom = data_.Fil(L"tom.bin");
    TestSupport::SkrivFil(tom, "");
    EXPECT_EQ(Sha256AvFil(IO::Location(tom)), kTom);
    const std::wstring abc = data_.Fil(L"abc.bin");
    TestSupport::SkrivFil(abc, "abc");
    EXPECT_EQ(Sha256AvFil(IO::Location(abc)), kAbc);

    // More than one 64 KiB piece.
    const std::wstring stor = data_.Fil(L"stor.bin");
    // 200000 bytes make three full pieces (196608) and a last one of 3392, so both a full and a
    // partial read are covered.
    TestSupport::SkrivFil(stor, std::string(200000, 'x'));
    Sha256Beregner sha;
    const std::string innhold(200000, 'x');
    sha.LeggTil(innhold.data(), innhold.size());
    EXPECT_EQ(Sha256AvFil(IO::Location(stor)), sha.Hex());

    // A missing file gives "", not kTom, and so cannot be mistaken for an empty one.
    EXPECT_EQ(Sha256AvFil(IO::Location(data_.Fil(L"finnes-ikke.bin"))), "");

    // A library file lives in the project, not on disk.
    IO::Location bibliotek;
    ASSERT_EQ(ACAPI_LibraryManagement_GetEmbeddedLibraryLocation(&bibliotek), NoError);
    IO::Location mappe = bibliotek;
    mappe.AppendToLocal(L"Skarvlin");
    ASSERT_EQ(ACAPI_LibraryManagement_CreateFolderInLibrary(mappe), NoError);
    ASSERT_EQ(ACAPI_LibraryManagement_CopyFilesIntoLibrary(mappe, {IO::Location(abc)}, false), NoError);
    // The copy keeps its file name inside the library folder, which is how its location is built
    // here.
    IO::Location kopi = mappe;
    kopi.AppendToLocal(L"abc.bin");
    EXPECT_EQ(Sha256AvFil(kopi), kAbc);
}

TEST_F(Sha256Filer, HostFileLayerFailuresAndTheSizeBound) {
    const std::wstring abc = data_.Fil(L"abc.bin");
    TestSupport::SkrivFil(abc, "abc");
    for (const char* kall : {"IO::File::Open", "IO::File::GetDataLength", "IO::File::ReadBin"}) {
        host().FailCall(kall, APIERR_GENERAL);
        EXPECT_EQ(Sha256AvFil(IO::Location(abc)), "") << kall;
        // Cleared in each round, so that the next one meets only its own failing call.
        host().ClearFailures();
    }
    // Every file that was opened is closed again (the failed open gave none).
    EXPECT_EQ(host().CallCount("IO::File::Open"), 3);
    EXPECT_EQ(host().CallCount("IO::File::Close"), 2);

    const std::wstring stor = data_.Fil(L"over.bin");
    LagGlisseFil(stor, 536870913LL);
    // The loop above has already reached ReadBin, so the counts must start again for the zero
    // below to mean anything.
    host().ClearCalls();
    EXPECT_EQ(Sha256AvFil(IO::Location(stor)), "");
    EXPECT_EQ(host().CallCount("IO::File::ReadBin"), 0) << "refused by its length, not read";

    // One byte less is within the bound: its reading starts (the first read is
    // made to fail, so that half a gigabyte is not hashed here).
    const std::wstring grense = data_.Fil(L"grense.bin");
    LagGlisseFil(grense, 536870912LL);
    host().ClearCalls();
    host().FailCall("IO::File::ReadBin", APIERR_GENERAL);
    EXPECT_EQ(Sha256AvFil(IO::Location(grense)), "");
    // The digest is "" here as for the file one byte larger; only the count, 1 against 0, shows
    // that the length was accepted.
    EXPECT_EQ(host().CallCount("IO::File::ReadBin"), 1) << "exactly 512 MiB is not refused by its length";
    EXPECT_EQ(host().CallCount("IO::File::Close"), 1);
}

TEST_F(Sha256Filer, StreamDigestWithALimit) {
    const std::wstring ti = data_.Fil(L"ti.bin");
    TestSupport::SkrivFil(ti, "0123456789");
    const std::wstring elleve = data_.Fil(L"elleve.bin");
    TestSupport::SkrivFil(elleve, "0123456789a");
    Sha256Beregner sha;
    sha.LeggTil("0123456789", 10);
    EXPECT_EQ(Sha256AvFilMedGrense(ti, 10), sha.Hex()) << "exactly the limit passes";
    // One byte over the limit gives no digest at all, rather than that of the first ten bytes.
    EXPECT_EQ(Sha256AvFilMedGrense(elleve, 10), "");
    EXPECT_EQ(Sha256AvFilMedGrense(data_.Fil(L"finnes-ikke.bin"), 10), "");
    const std::wstring tom = data_.Fil(L"tom.bin");
    TestSupport::SkrivFil(tom, "");
    // A limit of 0 still admits a file of 0 bytes, since a size equal to the limit passes.
    EXPECT_EQ(Sha256AvFilMedGrense(tom, 0), kTom);
    const std::wstring stor = data_.Fil(L"stor.bin");
    TestSupport::SkrivFil(stor, std::string(150000, 'y'));
    Sha256Beregner lang;
    const std::string innhold(150000, 'y');
    lang.LeggTil(innhold.data(), innhold.size());
    EXPECT_EQ(Sha256AvFilMedGrense(stor, 150000), lang.Hex());
    EXPECT_EQ(Sha256AvFilMedGrense(stor, 149999), "");
}

} // namespace
