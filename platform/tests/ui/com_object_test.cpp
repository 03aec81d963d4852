// The objects behind the picture and storage interfaces: the ids each answers, its count of
// references, and what it gives back when the last one goes.
#include "plat/ui/picture.h"
#include "plat/ui/storage.h"
#include "plat/window_classes.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr DWORD kMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

class ComObjects : public ::testing::Test {
protected:
    void SetUp() override { plat::EnsureUiApplication(); }
};

IPicture* LoadBitmapPicture() {
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(qRgb(10, 20, 30));
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "BMP");
    IStream* s = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
    s->Write(data.constData(), static_cast<ULONG>(data.size()), nullptr);
    s->Seek(0, STREAM_SEEK_SET, nullptr);
    void* obj = nullptr;
    EXPECT_EQ(OleLoadPicture(s, static_cast<LONG>(data.size()), FALSE, IID_IPicture, &obj), S_OK);
    s->Release();
    return static_cast<IPicture*>(obj);
}

// A storage on a new byte array, which is kept for release after the storage.
IStorage* NewStorage(std::vector<IUnknown*>& keep) {
    ILockBytes* b = nullptr;
    EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &b), S_OK);
    keep.push_back(b);
    IStorage* st = nullptr;
    EXPECT_EQ(StgCreateDocfileOnILockBytes(b, kMode, 0, &st), S_OK);
    return st;
}

// Each object answers IUnknown and its own id with itself, and nothing else; every answer
// and AddRef counts a reference, every Release takes one back.
TEST_F(ComObjects, EachAnswersItsOwnIdsAndCountsItsReferences) {
    struct Case {
        const char* name;
        std::function<IUnknown*(std::vector<IUnknown*>& keep)> make;
        const IID* own;
    };
    const std::vector<Case> cases = {
        {"stream on memory",
         [](std::vector<IUnknown*>&) {
             IStream* s = nullptr;
             EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
             return static_cast<IUnknown*>(s);
         },
         &IID_IStream},
        {"byte array",
         [](std::vector<IUnknown*>&) {
             ILockBytes* b = nullptr;
             EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &b), S_OK);
             return static_cast<IUnknown*>(b);
         },
         &IID_ILockBytes},
        {"picture",
         [](std::vector<IUnknown*>&) { return static_cast<IUnknown*>(LoadBitmapPicture()); },
         &IID_IPicture},
        {"storage",
         [](std::vector<IUnknown*>& keep) { return static_cast<IUnknown*>(NewStorage(keep)); },
         &IID_IStorage},
        {"stream of a storage",
         [](std::vector<IUnknown*>& keep) {
             IStorage* st = NewStorage(keep);
             keep.push_back(st);
             IStream* s = nullptr;
             EXPECT_EQ(st->CreateStream("Data", kMode, 0, 0, &s), S_OK);
             return static_cast<IUnknown*>(s);
         },
         &IID_IStream},
    };
    const std::vector<const IID*> all = {&IID_IStream, &IID_ILockBytes, &IID_IPicture,
                                         &IID_IStorage};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<IUnknown*> keep;
        IUnknown* obj = c.make(keep);
        ASSERT_NE(obj, nullptr);
        void* got = nullptr;
        EXPECT_EQ(obj->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
        ASSERT_EQ(obj->QueryInterface(IID_IUnknown, &got), S_OK);
        EXPECT_EQ(got, obj);
        ASSERT_EQ(obj->QueryInterface(*c.own, &got), S_OK);
        EXPECT_EQ(got, obj);
        for (const IID* other : all) {
            if (other == c.own) continue;
            got = obj;
            EXPECT_EQ(obj->QueryInterface(*other, &got), E_NOINTERFACE);
            EXPECT_EQ(got, nullptr);
        }
        EXPECT_EQ(obj->AddRef(), 4u);
        EXPECT_EQ(obj->Release(), 3u);
        EXPECT_EQ(obj->Release(), 2u);
        EXPECT_EQ(obj->Release(), 1u);
        EXPECT_EQ(obj->Release(), 0u);
        for (auto it = keep.rbegin(); it != keep.rend(); ++it)
            EXPECT_EQ((*it)->Release(), 0u);
    }
}

// A stream or byte array frees its block with the last reference only when asked to.
TEST_F(ComObjects, TheBlockGoesWithItsHolderOnlyWhenAsked) {
    for (BOOL free : {TRUE, FALSE}) {
        SCOPED_TRACE(free ? "freed with it" : "kept");
        HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 8);
        HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 8);
        IStream* s = nullptr;
        ILockBytes* l = nullptr;
        ASSERT_EQ(CreateStreamOnHGlobal(a, free, &s), S_OK);
        ASSERT_EQ(CreateILockBytesOnHGlobal(b, free, &l), S_OK);
        s->AddRef();
        s->Release();
        EXPECT_EQ(GlobalSize(a), 8u) << "freed before the last reference";
        s->Release();
        l->Release();
        EXPECT_EQ(GlobalSize(a), free ? 0u : 8u);
        EXPECT_EQ(GlobalSize(b), free ? 0u : 8u);
        EXPECT_EQ(GlobalFree(a), free ? a : nullptr);
        EXPECT_EQ(GlobalFree(b), free ? b : nullptr);
    }
}

// A stream outlives the storage's own reference: the storage lives on for it, and the file
// on the byte array holds what was written through it once it goes.
TEST_F(ComObjects, AStreamKeepsItsStorageAndItsLastReleaseWritesTheFile) {
    ILockBytes* bytes = nullptr;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes), S_OK);
    IStorage* storage = nullptr;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes, kMode, 0, &storage), S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(storage->CreateStream("Data", kMode, 0, 0, &stream), S_OK);
    EXPECT_EQ(storage->Release(), 1u); // the stream holds the storage
    const std::string text = "written after the storage was let go";
    ASSERT_EQ(stream->Write(text.data(), static_cast<ULONG>(text.size()), nullptr), S_OK);
    STATSTG st{};
    ASSERT_EQ(bytes->Stat(&st, STATFLAG_NONAME), S_OK);
    std::vector<char> before(st.cbSize);
    bytes->ReadAt(0, before.data(), static_cast<ULONG>(before.size()), nullptr);
    EXPECT_EQ(std::search(before.begin(), before.end(), text.begin(), text.end()), before.end());
    EXPECT_EQ(stream->Release(), 0u);
    ASSERT_EQ(bytes->Stat(&st, STATFLAG_NONAME), S_OK);
    std::vector<char> after(st.cbSize);
    bytes->ReadAt(0, after.data(), static_cast<ULONG>(after.size()), nullptr);
    EXPECT_NE(std::search(after.begin(), after.end(), text.begin(), text.end()), after.end());
    EXPECT_EQ(bytes->Release(), 0u);
}

} // namespace
