// The start of REDAT.COM, and what DOS hands the program there.
//
// DOS loads a .COM at offset 100h of a segment of its own, with CS, DS, ES
// and SS all pointing at the program prefix and the stack at the top of the
// memory it gave the program.  The compiled program is 32-bit code run in
// real mode, so the first instructions, written for the 8086, make sure of an
// 80386 or later before any other instruction runs.  Then the memory and the
// loader's stack top are checked against the image's own end (code, data,
// zeroed data and stack), the stack is put there, the zeroed data is cleared
// (DOS loads only the file) and the program's static constructors run.
#include <cstdint>

#include "dos/dos.h"
#include "run/program.h"

extern "C" {
// From the linker script.
extern void (*const init_array_start[])();
extern void (*const init_array_end[])();
extern const char psp_command_tail[];

// The stack top that DOS's loader gave the program, kept by the start code.
uint16_t loader_stack_top = 0;

[[noreturn]] void start_program();
}

asm(R"(
        .pushsection .text.start, "ax", @progbits
        .code16
        .globl  _start
_start:
        # An 8086 or 80186 always sets flag bits 12-15; an 80286 in real mode
        # always clears them; an 80386 lets a program change them.
        pushf
        pop     %ax
        mov     %ax, %cx
        and     $0x0FFF, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xF000, %ax
        cmp     $0xF000, %ax
        je      old_cpu
        mov     %cx, %ax
        or      $0x7000, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        push    %cx
        popf
        test    $0x7000, %ax
        jz      old_cpu
        .code16gcc

        # An 80386.  The memory DOS gave the program (up to the segment that
        # the prefix names at 02h) and the loader's stack must both hold the
        # whole image: bss and stack lie beyond the file, and a loader may
        # put the stack at FFFEh whatever the memory.
        mov     0x02, %ax
        mov     %cs, %bx
        sub     %bx, %ax
        cmp     $image_paragraphs, %ax
        jb      no_room
        cmp     $image_top, %sp
        jb      no_room
        mov     %sp, %dx
        movl    $image_top, %esp
        xorl    %ebp, %ebp
        cld
        mov     $bss_start, %di
        mov     $bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep stosb
        mov     %dx, loader_stack_top
        jmp     start_program

no_room:
        mov     $no_room_text, %si
        mov     $0x11, %bl
        jmp     fail

        .code16
old_cpu:
        mov     $old_cpu_text, %si
        mov     $0x17, %bl
fail:
        # As every fatal message of the program: standard output becomes a
        # copy of standard error, then the message and the exit code.
        push    %bx
        mov     $0x46, %ah
        mov     $2, %bx
        mov     $1, %cx
        int     $0x21
        mov     %si, %dx
        mov     $0x09, %ah
        int     $0x21
        pop     %bx
        mov     %bl, %al
        mov     $0x4C, %ah
        int     $0x21
        int     $0x20

old_cpu_text:
        .ascii  "\r\nError:  Requires an 80386 processor or better!\r\n$"
no_room_text:
        .ascii  "\r\nError:  Not enough memory!\r\n$"
        .code16gcc
        .popsection
)");

void start_program() {
  for (auto* constructor = init_array_start; constructor != init_array_end; ++constructor) (*constructor)();
  redat_main();
}

const char* dos_command_tail() { return psp_command_tail; }

uint16_t dos_initial_stack_top() { return loader_stack_top; }
