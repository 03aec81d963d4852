// The image's version resource: the compiled module KYT_VERSION_MODULE in the section
// ".kevres", where the platform's version functions look for it.
#ifdef KYT_VERSION_MODULE
__asm__(".pushsection .kevres,\"a\"\n"
        ".incbin \"" KYT_VERSION_MODULE "\"\n"
        ".popsection\n");
#endif
