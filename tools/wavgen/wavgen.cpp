// wavgen <folder>: writes the dialer's sounds, "Chimes.wav" (a falling two-tone chime) and
// "Bell.wav" (a struck bell), as 16-bit mono PCM wave files.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Samples per second, used both to place the samples and in the wave header; the two must agree or
// the pitch would shift.
constexpr int kRate = 22050;

// A decay of 5.0 brings a partial down to about 37% after 0.2 seconds.
struct Partial {
    double freq, level, decay; // Hz, 0..1, per second
};

// A struck tone from start (seconds) on: each partial dies away on its own.
void Strike(std::vector<double>& out, double start, const std::vector<Partial>& partials) {
    // Truncated to a whole sample: 0.25 s gives 5512. A start at or past the end of out adds
    // nothing.
    const std::size_t from = static_cast<std::size_t>(start * kRate);
    for (std::size_t i = from; i < out.size(); ++i) {
        const double t = static_cast<double>(i - from) / kRate;
        // Rises from 0 to 1 within 5 ms, about 110 samples.
        const double attack = std::min(1.0, t * 200.0); // no click at the onset
        for (const Partial& p : partials)
            out[i] += attack * p.level * std::exp(-p.decay * t) *
                      std::sin(2 * std::numbers::pi * p.freq * t);
    }
}

// Low byte first, as wave files require, whatever the byte order of the machine.
void Put16(std::ofstream& f, std::uint16_t v) {
    f.put(static_cast<char>(v & 0xFF)).put(static_cast<char>(v >> 8));
}
void Put32(std::ofstream& f, std::uint32_t v) {
    Put16(f, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(f, static_cast<std::uint16_t>(v >> 16));
}

// Stream errors stick, so a failed open or write still shows in the final test and needs no check
// in between.
bool WriteWave(const std::string& path, const std::vector<double>& samples) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    f.write("RIFF", 4);
    // The size leaves out the first 8 bytes of the file: 4 for "WAVE", 24 for the format chunk and
    // 8 for the data chunk's header make 36.
    Put32(f, 36 + bytes);
    f.write("WAVEfmt ", 8);
    Put32(f, 16);
    Put16(f, 1); // PCM
    Put16(f, 1); // mono
    Put32(f, kRate);
    // Bytes per second, then bytes per sample and bits per sample; all three follow from 16-bit
    // mono and must change together.
    Put32(f, kRate * 2);
    Put16(f, 2);
    Put16(f, 16);
    f.write("data", 4);
    Put32(f, bytes);
    for (double s : samples) {
        // Without the clamp, a sum beyond 1.0 would not fit 16 bits and would turn into a loud
        // crackle. Full scale maps to 32767 and -32767.
        const double c = std::fmax(-1.0, std::fmin(1.0, s));
        Put16(f, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(c * 32767))));
    }
    // Closing flushes the buffer, so a disk error at the very end is still seen by the test below.
    f.close();
    return static_cast<bool>(f);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wavgen <folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<double> chimes(static_cast<std::size_t>(kRate * 0.9));
    Strike(chimes, 0.0, {{1318.5, 0.35, 5.0}, {2637.0, 0.08, 9.0}});
    // Mixed over the first tone, which is still at about 29% by then. All levels together add up
    // to 0.86, so the clamp is never reached.
    Strike(chimes, 0.25, {{1046.5, 0.35, 4.0}, {2093.0, 0.08, 8.0}});
    std::vector<double> bell(static_cast<std::size_t>(kRate * 0.8));
    Strike(bell, 0.0, {{880.0, 0.30, 4.0}, {880.0 * 2.76, 0.15, 7.0}, {880.0 * 5.40, 0.07, 12.0}});
    // If the first file fails, the second is not tried.
    if (!WriteWave(dir + "/Chimes.wav", chimes) || !WriteWave(dir + "/Bell.wav", bell)) {
        std::fprintf(stderr, "wavgen: cannot write the sounds into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
