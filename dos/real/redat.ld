/* REDAT.COM: one segment, the program prefix at 0, the image from 100h on,
   then the zeroed data and the stack.  The file holds the image only. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

stack_size = 4096;
psp_command_tail = 0x81;

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : {
    *(.rodata .rodata.*)
  }
  .data : {
    init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    init_array_end = .;
    *(.data .data.*)
  }
  image_end = .;
  .bss (NOLOAD) : {
    bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    bss_end = .;
  }
  . = ALIGN(16);
  . = . + stack_size;
  image_top = .;
  image_paragraphs = image_top / 16;

  /DISCARD/ : {
    *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array .fini_array.*)
    *(.ctors .dtors) *(.gnu.*)
  }
}

ASSERT(image_end - 0x100 <= 32768, "REDAT.COM must stay within 32 KB")
ASSERT(image_top <= 0xFFF0, "the image and its stack must fit one segment")
