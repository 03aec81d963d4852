// The message file "m.dat" on bytes the program did not write: the message box's reader
// and the main window's read the same records. What the message box reads is written again as the
// box writes it and must read back to the same records.
#include "messages/MsgBoxFile.h"
#include "shell/unused/MainHelpers.h"

#include "engine/GlobalConfig.h"
#include "fuzz/fuzz_support.h"
#include "plat/files.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool SameRecord(const MsgBoxItem& a, const MsgBoxItem& b) {
    return std::strcmp(a.szKey, b.szKey) == 0 && std::strcmp(a.szKind, b.szKind) == 0 &&
           std::strcmp(a.szDateTime, b.szDateTime) == 0 && a.nStatus == b.nStatus &&
           a.strName.Str() == b.strName.Str() && a.strContent.Str() == b.strContent.Str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        g_Config.m_strAppDir = (plat::FromHostPath(kevfuzz::MachineRoot()) + "\\").c_str();
        g_Config.m_strUserID = "";
        return true;
    }();
    (void)ready;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // The main window reads what the message box reads.
    const std::string path = kevfuzz::WriteScratch("main-m.dat", data, size);
    std::vector<MessageFileText> texts;
    const bool bMain = ReadMessageFile(path.c_str(), texts);

    std::vector<MsgBoxItem> items;
    std::size_t end = 0;
    const bool bBox = ParseMessageFile(bytes, items, &end);
    if (bMain != bBox || texts.size() != items.size()) std::abort();
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (texts[i].strFirst.Str() != items[i].strName.Str() ||
            texts[i].strSecond.Str() != items[i].strContent.Str())
            std::abort();
    if (!bBox) {
        if (!items.empty()) std::abort();
        return 0;
    }
    if (end > size) std::abort();
    g_MsgBoxList.RemoveAll();
    for (MsgBoxItem& item : items) {
        if (item.strName.IsEmpty() || item.strContent.IsEmpty()) std::abort();
        g_MsgBoxList.AddTail(item);
    }
    CMsgBoxTrans trans;
    trans.WriteMessageFile();
    g_MsgBoxList.RemoveAll();
    if (!ReadMessageFile(MessageFilePath())) std::abort();
    if (g_MsgBoxList.GetCount() != static_cast<INT_PTR>(items.size())) std::abort();
    std::size_t i = 0;
    for (POSITION pos = g_MsgBoxList.GetHeadPosition(); pos; ++i)
        if (!SameRecord(g_MsgBoxList.GetNext(pos), items[i])) std::abort();
    g_MsgBoxList.RemoveAll();
    return 0;
}
