// The yardstick of the ripper benchmark: libxmp loading every module named
// on the command line, one after the other, and walking its samples' data.
// Prints the modules loaded, the samples and the bytes walked.
#include <cstdio>
#include <cstdint>

#include <xmp.h>

int main(int argc, char** argv)
{
    unsigned modules = 0, samples = 0;
    uint64_t bytes = 0, sum = 0;
    for (int i = 1; i < argc; ++i) {
        xmp_context context = xmp_create_context();
        if (xmp_load_module(context, argv[i]) == 0) {
            xmp_module_info info;
            xmp_get_module_info(context, &info);
            ++modules;
            for (int s = 0; s < info.mod->smp; ++s) {
                const xmp_sample& sample = info.mod->xxs[s];
                if (sample.len <= 0 || !sample.data) continue;
                ++samples;
                uint64_t length = static_cast<uint64_t>(sample.len) * ((sample.flg & XMP_SAMPLE_16BIT) ? 2 : 1);
                for (uint64_t at = 0; at < length; at += 64) sum += sample.data[at];
                bytes += length;
            }
            xmp_release_module(context);
        }
        xmp_free_context(context);
    }
    std::printf("libxmp: %u modules, %u samples, %llu bytes walked (check %llu)\n", modules, samples,
                static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(sum & 0xFF));
    return modules ? 0 : 1;
}
