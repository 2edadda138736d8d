/*
 * Opens a WAV file for rendering and hands out its audio as two float channels. The open method
 * makes every check before a WavInput exists, comparing the size the header declares with the real
 * file size, so a caller holds either a usable input or an error message. The read method then
 * serves any range of frames.
 */
#include "tools/belvarine-render/WavInput.h"

#include <algorithm>
#include <cstring>

namespace tsn::render
{
namespace
{
// The WAV reader pads a short data chunk with silence; a file cut off mid-way
// would render as if it were whole. Walk the RIFF chunks to find where the
// audio data claims to end. Returns -1 when that cannot be told (RF64).
std::int64_t declaredDataEnd(const juce::File& file)
{
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return -1;

    char id[4];
    if (in.read(id, 4) != 4 || std::memcmp(id, "RIFF", 4) != 0)
        return -1;
    in.readInt();  // RIFF size: often wrong in the wild, not trusted
    if (in.read(id, 4) != 4 || std::memcmp(id, "WAVE", 4) != 0)
        return -1;

    while (!in.isExhausted())
    {
        if (in.read(id, 4) != 4)
            return -1;
        // Read as unsigned first, so a chunk of 2 GiB or more does not turn negative when widened.
        const auto size = static_cast<std::int64_t>(static_cast<std::uint32_t>(in.readInt()));
        const std::int64_t start = in.getPosition();
        if (std::memcmp(id, "data", 4) == 0)
            return start + size;
        // RIFF chunks are padded to an even length: 7 bytes starting at 36 put the next chunk at
        // 36 + 7 + 1 = 44.
        if (!in.setPosition(start + size + (size & 1)))
            return -1;
    }
    return -1;
}
} // namespace

std::unique_ptr<WavInput> WavInput::open(const juce::File& file, std::string& error)
{
    const std::string name = std::string(1, '\'').append(file.getFullPathName().toStdString()).append("'");

    if (file.isDirectory())
    {
        error = "input " + name + " is a folder, not a WAV file";
        return nullptr;
    }
    if (!file.existsAsFile())
    {
        error = "input " + name + " does not exist";
        return nullptr;
    }

    auto stream = std::make_unique<juce::FileInputStream>(file);
    if (!stream->openedOk())
    {
        error = "cannot read input " + name + ": " + stream->getStatus().getErrorMessage().toStdString();
        return nullptr;
    }

    juce::WavAudioFormat wav;
    // The reader takes over the stream; the true flag has it deleted as well when the format is
    // not recognised.
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream.release(), true));
    if (reader == nullptr)
    {
        error = "input " + name + " is not a readable WAV file (damaged, or another format)";
        return nullptr;
    }

    const std::int64_t bytesPerFrame = static_cast<std::int64_t>(reader->numChannels) * reader->bitsPerSample / 8;
    const std::int64_t dataEnd = declaredDataEnd(file);
    // An unknown end of -1 cannot pass this test, so such files go on to the other checks.
    if (dataEnd > file.getSize() && bytesPerFrame > 0)
    {
        // Rounded up to whole frames: with 4 bytes per frame, 10 missing bytes make (10 + 3) / 4 =
        // 3 frames.
        const auto missing = (dataEnd - file.getSize() + bytesPerFrame - 1) / bytesPerFrame;
        error = "input " + name + " is truncated: " + std::to_string(missing) + " of its "
                + std::to_string(reader->lengthInSamples) + " frames are missing";
        return nullptr;
    }
    if (reader->numChannels > 2)
    {
        error = "input " + name + " has " + std::to_string(reader->numChannels)
                + " channels; only mono and stereo are supported";
        return nullptr;
    }
    if (reader->lengthInSamples <= 0)
    {
        error = "input " + name + " holds no audio";
        return nullptr;
    }
    // Written as a negated range so that a NaN rate is refused too.
    if (!(reader->sampleRate >= 8000.0 && reader->sampleRate <= 384000.0))
    {
        error = "input " + name + " has a sample rate of " + std::to_string(reader->sampleRate)
                + " Hz; 8000 to 384000 Hz are supported";
        return nullptr;
    }

    // The constructor is private, which rules out make_unique.
    return std::unique_ptr<WavInput>(new WavInput(std::move(reader)));
}

bool WavInput::read(float* left, float* right, std::int64_t start, int count)
{
    float* channels[] = { left, right };
    // Only as many channels as the file has are requested, so a mono file leaves `right` to the
    // copy below.
    if (!reader->read(channels, this->channels(), start, count))
        return false;
    if (this->channels() == 1)
        std::copy(left, left + count, right);
    return true;
}

} // namespace tsn::render
