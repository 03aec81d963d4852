// Sounds: a wave file found by its name, or the default sound, played on the machine's sound
// device (ALSA; the device is the machine setting "sound_device", "default" when unset).
// Without a device the sound is dropped at once.
#include "platform/src/ui/sound_internal.h"

#include "plat/machine.h"
#include "plat/ui/shell.h"

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::mutex g_deviceMu;
std::function<void(const plat::SoundPlayback&)> g_deviceSink;

struct Pcm {
    unsigned channels = 0, rate = 0, bits = 0;
    std::vector<char> data; // whole frames
};

// The PCM data of a RIFF wave file (8 or 16 bits); nullopt for anything else.
std::optional<Pcm> ReadWave(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (d.size() < 44 || std::memcmp(d.data(), "RIFF", 4) != 0 ||
        std::memcmp(d.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    auto u16 = [&](size_t o) {
        return static_cast<unsigned>(static_cast<unsigned char>(d[o]) |
                                     (static_cast<unsigned char>(d[o + 1]) << 8));
    };
    auto u32 = [&](size_t o) { return u16(o) | (u16(o + 2) << 16); };
    Pcm pcm;
    size_t pos = 12;
    while (pos + 8 <= d.size()) {
        const size_t len = u32(pos + 4);
        if (std::memcmp(d.data() + pos, "fmt ", 4) == 0 && pos + 24 <= d.size()) {
            if (u16(pos + 8) != 1) return std::nullopt; // PCM only
            pcm.channels = u16(pos + 10);
            pcm.rate = u32(pos + 12);
            pcm.bits = u16(pos + 22);
        } else if (std::memcmp(d.data() + pos, "data", 4) == 0) {
            if (!pcm.channels || !pcm.rate || (pcm.bits != 8 && pcm.bits != 16))
                return std::nullopt;
            const size_t frame = pcm.channels * pcm.bits / 8;
            size_t n = std::min(len, d.size() - pos - 8);
            n -= n % frame;
            pcm.data.assign(d.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                            d.begin() + static_cast<std::ptrdiff_t>(pos + 8 + n));
            return pcm;
        }
        pos += 8 + len + (len & 1);
    }
    return std::nullopt;
}

// The system's default sound: a short soft tone.
const Pcm& DefaultSound() {
    static const Pcm pcm = [] {
        Pcm p;
        p.channels = 1;
        p.rate = 22050;
        p.bits = 16;
        const int n = p.rate / 5;
        p.data.resize(static_cast<size_t>(n) * 2);
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / p.rate;
            const double v = 0.3 * std::exp(-12.0 * t) * std::sin(2 * std::numbers::pi * 880.0 * t);
            const auto s = static_cast<std::int16_t>(v * 32767);
            p.data[2 * static_cast<size_t>(i)] = static_cast<char>(s & 0xFF);
            p.data[2 * static_cast<size_t>(i) + 1] = static_cast<char>((s >> 8) & 0xFF);
        }
        return p;
    }();
    return pcm;
}

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Plays on the sound device until done; false at once when there is no device to play on.
bool PlayOnDevice(const Pcm& pcm) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(QuietAlsa); });
    const std::string device = plat::MachineSetting("sound_device", "default");
    snd_pcm_t* h = nullptr;
    // Not blocking on a device another program holds.
    if (snd_pcm_open(&h, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return false;
    bool ok =
        snd_pcm_nonblock(h, 0) == 0 &&
        snd_pcm_set_params(h, pcm.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE,
                           SND_PCM_ACCESS_RW_INTERLEAVED, pcm.channels, pcm.rate, 1, 500000) == 0;
    const size_t frameBytes = pcm.channels * pcm.bits / 8;
    const char* data = pcm.data.data();
    size_t frames = pcm.data.size() / frameBytes;
    while (ok && frames > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(h, data, frames);
        if (n < 0) n = snd_pcm_recover(h, static_cast<int>(n), 1);
        if (n < 0) {
            ok = false;
            break;
        }
        data += static_cast<size_t>(n) * frameBytes;
        frames -= static_cast<size_t>(n);
    }
    if (ok) snd_pcm_drain(h);
    snd_pcm_close(h);
    return ok;
}

// A name without a folder is looked for in the current folder, then in the program's.
std::string FindSoundFile(const std::string& name) {
    if (name.empty()) return {};
    if (name[0] == '/') return ::access(name.c_str(), R_OK) == 0 ? name : std::string();
    std::error_code ec;
    const fs::path here = fs::current_path(ec) / name;
    if (!ec && ::access(here.c_str(), R_OK) == 0) return here.string();
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const fs::path beside = exe.parent_path() / name;
    return ::access(beside.c_str(), R_OK) == 0 ? beside.string() : std::string();
}

} // namespace

namespace plat::ui {

BOOL PlaySoundFile(const std::string& name, UINT flags) {
    std::string file = FindSoundFile(name);
    std::optional<Pcm> pcm = file.empty() ? std::nullopt : ReadWave(file);
    if (!pcm) {
        if (flags & SND_NODEFAULT) return FALSE;
        file.clear();
        pcm = DefaultSound();
    }
    {
        std::lock_guard lk(g_deviceMu);
        if (g_deviceSink) {
            g_deviceSink({file, pcm->channels, pcm->rate, pcm->bits,
                          pcm->data.size() / (pcm->channels * pcm->bits / 8)});
            return TRUE;
        }
    }
    if (flags & SND_ASYNC) {
        std::thread([p = std::move(*pcm)] { PlayOnDevice(p); }).detach();
        return TRUE;
    }
    return PlayOnDevice(*pcm) ? TRUE : FALSE;
}

} // namespace plat::ui

namespace plat {

void SetSoundDeviceSink(std::function<void(const SoundPlayback&)> sink) {
    std::lock_guard lk(g_deviceMu);
    g_deviceSink = std::move(sink);
}

} // namespace plat
