/* Image for the S3CEV40 monitor: loaded at 0x0c100000 and entered at its first
   word, which is main. Writable data sits on 4 KB pages of its own: stores to
   a page that also holds code are slow in the simulator. */

IMAGE_START = 0x0c100000;
PRELOADED_DATA = 0x0c210000;   /* wallpaper and sounds placed by the host */
PAGE = 0x1000;

ENTRY(main)

SECTIONS
{
    . = IMAGE_START;

    .text : {
        KEEP(*(.text.main))
        *(.text .text.* .gnu.linkonce.t.*)
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
    }

    .rodata : {
        *(.rodata .rodata.* .gnu.linkonce.r.*)
    }

    .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) }
    .ARM.exidx : { *(.ARM.exidx* .gnu.linkonce.armexidx.*) }

    /* No static constructors or destructors: nothing would run them. */
    .init_array : { KEEP(*(.preinit_array* .init_array*)) }
    .fini_array : { KEEP(*(.fini_array*)) }
    .ctors : { KEEP(*(.ctors*)) }
    .dtors : { KEEP(*(.dtors*)) }

    . = ALIGN(PAGE);
    .data : {
        *(.data .data.* .gnu.linkonce.d.*)
    }

    /* Zeroed storage is part of the image: objcopy gives the raw binary its
       zeros, the ELF loader zero-fills it. No code clears it. */
    .bss : ALIGN(4) {
        *(.bss .bss.* .gnu.linkonce.b.* COMMON)
    }
    . = ALIGN(PAGE);
    __image_end = .;

    /DISCARD/ : { *(.comment) *(.note.*) }
}

ASSERT(SIZEOF(.init_array) == 0 && SIZEOF(.fini_array) == 0 &&
       SIZEOF(.ctors) == 0 && SIZEOF(.dtors) == 0,
       "static constructors or destructors are not allowed")
ASSERT(!DEFINED(malloc) && !DEFINED(free) && !DEFINED(_sbrk) && !DEFINED(sbrk),
       "the heap is not allowed")
ASSERT(__image_end <= PRELOADED_DATA, "image overlaps the preloaded data at 0x0c210000")
ASSERT(main == IMAGE_START, "main must be the first code of the image")
