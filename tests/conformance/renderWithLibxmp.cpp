// renderWithLibxmp MODULE OUT.raw: one pass of a module as the build
// machine's own libxmp renders it (44100 Hz, 16-bit signed stereo, linear
// interpolation, libxmp's defaults otherwise), written as raw little-endian
// PCM. Prints the frames written. The demo compares the plug-in's recording
// with it.
#include <xmp.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: renderWithLibxmp MODULE OUT.raw\n");
        return 2;
    }
    xmp_context context = xmp_create_context();
    if (xmp_load_module(context, argv[1]) != 0) {
        std::fprintf(stderr, "renderWithLibxmp: libxmp cannot load %s\n", argv[1]);
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::fprintf(stderr, "renderWithLibxmp: cannot write %s\n", argv[2]);
        return 1;
    }
    xmp_start_player(context, 44100, 0);
    xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    long frames = 0;
    xmp_frame_info info;
    while (xmp_play_frame(context) == 0) {
        xmp_get_frame_info(context, &info);
        if (info.loop_count > 0) break;
        std::fwrite(info.buffer, 1, static_cast<size_t>(info.buffer_size), out);
        frames += info.buffer_size / 4;
    }
    bool written = std::fclose(out) == 0;
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
    std::printf("%ld\n", frames);
    return written ? 0 : 1;
}
