; LAUNCH.COM: runs one program under DOS for the tests and records what it did.
;
;   LAUNCH D:\J\R05
;
; reads the job D:\J\R05.JOB (made by the test driver), runs the program it
; names with the command tail it gives, and writes
;   R05.OUT  the program's standard output     (not in console mode)
;   R05.ERR  the program's standard error      (not in console mode)
;   R05.LOG  every INT 21h call of the program with its registers and
;            result, every INT 16h call, and INT 20h (binary records)
;   R05.RC   the exit code and how the keys of the job were used
; Keys come from the job through a hook of INT 16h, since the program empties
; the keyboard before each prompt.  The job can also leave the program less
; memory than DOS has.
;
; Job file layout (all words little-endian):
;   00h  flags: bit 0 console mode (the program's outputs stay on the console;
;        the log still holds every character written)
;   02h  paragraphs to leave free for the program (0: all there is)
;   04h  number of keys (at most 64)
;   06h  keys: a word for AX as INT 16h 00h returns it, then a word: 0 for a
;        key that only a read (00h) takes, N for a key that the test for a
;        waiting key (01h) reports from its N-th call on (a key pressed while
;        the program runs)
;  106h  1 to make one call fail: then at 108h the AX of the call (or its AH,
;        for values below 100h), at 10Ah which of those calls (1: the first),
;        at 10Ch the DOS error it returns, with carry set, without DOS seeing it
;  110h  the program's path, NUL-terminated
;  150h  the command tail: count byte, text, CR
;
; The log and the INT 21h and INT 20h hooks are in launch_log.inc, the keys in
; launch_keys.inc.
;
; Log records:
;   'C'  a call: AX BX CX DX SI DI DS ES, a word count, that many bytes (the
;        path or text the call was given)
;   'R'  its return: AX BX CX DX SI DI FLAGS, a word count, that many bytes
;        (the directory of 47h, the find record of 4Eh and 4Fh)
;   'O'  Display Output (02h): the character
;   'K'  INT 16h: AH as called, AX as returned, the zero flag
;   'T'  INT 20h
;   'F'  the call that follows is the one the job makes fail: its AX
; A 'C' without its 'R' is a call that did not return (4Ch).

        cpu     386
        org     100h

JOB_SIZE        equ 1D0h
JOB_FLAGS       equ 0
JOB_FREE        equ 2
JOB_KEY_COUNT   equ 4
JOB_KEYS        equ 6
JOB_FAIL_ON     equ 106h
JOB_FAIL_AX     equ 108h
JOB_FAIL_NTH    equ 10Ah
JOB_FAIL_ERROR  equ 10Ch
JOB_PROGRAM     equ 110h
JOB_TAIL        equ 150h
MAX_KEYS        equ 64
LOG_FLUSH_AT    equ 0E000h
KEYS_EXHAUSTED  equ 0EEh        ; exit code when the program asks for a key the job lacks

start:
        mov     sp, stack_top
        ; The launcher keeps its own image and stack, nothing more.
        mov     bx, (image_end - $$ + 100h + 15) / 16
        mov     ah, 4Ah
        int     21h
        jc      fail_memory

        call    read_arguments
        jc      fail_usage

        ; The job.
        mov     si, ext_job
        call    make_name
        mov     dx, name_buffer
        mov     ax, 3D00h
        int     21h
        jc      fail_job
        mov     bx, ax
        mov     dx, job
        mov     cx, JOB_SIZE
        mov     ah, 3Fh
        int     21h
        jc      fail_job
        cmp     ax, JOB_SIZE
        jne     fail_job
        mov     ah, 3Eh
        int     21h
        cmp     word [job + JOB_KEY_COUNT], MAX_KEYS
        ja      fail_job

        ; The log: a segment of its own, written out as it fills.
        mov     bx, 1000h
        mov     ah, 48h
        int     21h
        jc      fail_memory
        mov     [log_segment], ax
        ; The log's handle is kept from the program (not inherited), so that
        ; the program ends holding no handle but the standard ones.
        mov     si, ext_log
        call    create_output
        jc      fail_output
        mov     bx, ax
        mov     ah, 3Eh
        int     21h
        mov     dx, name_buffer
        mov     ax, 3D81h               ; write only, not inherited
        int     21h
        jc      fail_output
        mov     [log_handle], ax

        test    word [job + JOB_FLAGS], 1
        jnz     .outputs_ready
        mov     si, ext_out
        call    create_output
        jc      fail_output
        mov     [out_handle], ax
        mov     si, ext_err
        call    create_output
        jc      fail_output
        mov     [err_handle], ax
        ; Keep the launcher's own standard handles, then point 1 and 2 at the files.
        mov     bx, 1
        mov     ah, 45h
        int     21h
        mov     [saved_stdout], ax
        mov     bx, 2
        mov     ah, 45h
        int     21h
        mov     [saved_stderr], ax
        mov     bx, [out_handle]
        mov     cx, 1
        mov     ah, 46h
        int     21h
        mov     bx, [err_handle]
        mov     cx, 2
        mov     ah, 46h
        int     21h
.outputs_ready:

        call    limit_memory

        ; Hooks, INT 21h last: the launcher's own calls are not logged.
        mov     ax, 3516h
        int     21h
        mov     [old16], bx
        mov     [old16 + 2], es
        mov     ax, 3520h
        int     21h
        mov     [old20], bx
        mov     [old20 + 2], es
        mov     ax, 3521h
        int     21h
        mov     [old21], bx
        mov     [old21 + 2], es
        push    cs
        pop     es
        mov     dx, hook16
        mov     ax, 2516h
        int     21h
        mov     dx, hook20
        mov     ax, 2520h
        int     21h
        mov     dx, hook21
        mov     ax, 2521h
        int     21h

        ; Run the program (through the old vector, so that the launcher's
        ; own call is not logged).
        mov     word [exec_block], 0            ; the launcher's environment
        mov     word [exec_block + 2], job + JOB_TAIL
        mov     [exec_block + 4], cs
        mov     word [exec_block + 6], fcb_empty
        mov     [exec_block + 8], cs
        mov     word [exec_block + 10], fcb_empty
        mov     [exec_block + 12], cs
        mov     [saved_sp], sp
        mov     [saved_ss], ss
        mov     dx, job + JOB_PROGRAM
        mov     bx, exec_block
        mov     ax, 4B00h
        pushf
        call    far [cs:old21]
        cli
        mov     ss, [cs:saved_ss]
        mov     sp, [cs:saved_sp]
        sti
        push    cs
        pop     ds
        push    cs
        pop     es
        mov     [exec_error], ax
        mov     byte [exec_failed], 0
        jnc     .ran
        mov     byte [exec_failed], 1
.ran:
        ; Hooks off, INT 21h first, through the old vector.
        push    ds
        lds     dx, [old21]
        mov     ax, 2521h
        pushf
        call    far [cs:old21]
        pop     ds
        push    ds
        lds     dx, [old16]
        mov     ax, 2516h
        int     21h
        pop     ds
        push    ds
        lds     dx, [old20]
        mov     ax, 2520h
        int     21h
        pop     ds

        mov     ah, 4Dh
        int     21h
        mov     [exit_code], ax

        call    flush_log
        mov     bx, [log_handle]
        mov     ah, 3Eh
        int     21h

        test    word [job + JOB_FLAGS], 1
        jnz     .outputs_closed
        mov     bx, [saved_stdout]
        mov     cx, 1
        mov     ah, 46h
        int     21h
        mov     bx, [saved_stderr]
        mov     cx, 2
        mov     ah, 46h
        int     21h
        mov     bx, [saved_stdout]
        mov     ah, 3Eh
        int     21h
        mov     bx, [saved_stderr]
        mov     ah, 3Eh
        int     21h
        mov     bx, [out_handle]
        mov     ah, 3Eh
        int     21h
        mov     bx, [err_handle]
        mov     ah, 3Eh
        int     21h
.outputs_closed:

        call    write_result
        mov     ax, 4C00h
        int     21h

; ---------------------------------------------------------------------------
; Start-up helpers

; The first word of the command tail, the job's name without extension, into
; base_name.  Carry set when there is none.
read_arguments:
        mov     si, 81h
        mov     di, base_name
.skip:
        lodsb
        cmp     al, ' '
        je      .skip
        cmp     al, 9
        je      .skip
        cmp     al, 0Dh
        je      .none
.copy:
        cmp     di, base_name + 60
        jae     .none
        stosb
        lodsb
        cmp     al, ' '
        jbe     .done
        jmp     .copy
.done:
        mov     [base_end], di
        clc
        ret
.none:
        stc
        ret

; name_buffer = base_name and the extension at SI (4 bytes, '.' included, and NUL).
make_name:
        push    di
        mov     di, name_buffer
        push    si
        mov     si, base_name
        mov     cx, [base_end]
        sub     cx, base_name
        rep movsb
        pop     si
        mov     cx, 5
        rep movsb
        pop     di
        ret

; Creates base_name with the extension at SI; AX = handle, carry on failure.
create_output:
        call    make_name
        mov     dx, name_buffer
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        ret

; Leaves the program at most the job's number of free paragraphs, by taking
; the rest of the largest free block.
limit_memory:
        mov     ax, [job + JOB_FREE]
        test    ax, ax
        jz      .done
        mov     bx, 0FFFFh
        mov     ah, 48h
        int     21h                     ; fails; BX = largest free block
        mov     ax, [job + JOB_FREE]
        inc     ax                      ; the paragraph of the block's header
        cmp     bx, ax
        jbe     .done
        sub     bx, ax
        mov     ah, 48h
        int     21h
.done:
        ret

; R05.RC: one line of text.
write_result:
        mov     di, text_buffer
        mov     si, text_exit
        call    put_text
        mov     al, [exit_code]
        call    put_hex_byte
        mov     si, text_type
        call    put_text
        mov     al, [exit_code + 1]
        call    put_hex_byte
        mov     si, text_exec
        call    put_text
        xor     al, al
        cmp     byte [exec_failed], 0
        je      .exec_ok
        mov     al, [exec_error]
.exec_ok:
        call    put_hex_byte
        mov     si, text_keys
        call    put_text
        mov     ax, [key_index]
        call    put_hex_byte
        mov     al, '/'
        stosb
        mov     al, [job + JOB_KEY_COUNT]
        call    put_hex_byte
        mov     si, text_exhausted
        call    put_text
        mov     al, [keys_exhausted]
        call    put_hex_byte
        mov     si, text_overflow
        call    put_text
        mov     al, [log_failed]
        call    put_hex_byte
        mov     si, text_nested
        call    put_text
        mov     al, [nested_calls]
        call    put_hex_byte
        mov     ax, 0A0Dh
        stosw
        mov     si, ext_rc
        call    create_output
        jc      fail_output
        mov     bx, ax
        mov     dx, text_buffer
        mov     cx, di
        sub     cx, text_buffer
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h
        ret

put_text:
        lodsb
        test    al, al
        jz      .done
        stosb
        jmp     put_text
.done:
        ret

put_hex_byte:
        push    ax
        shr     al, 4
        call    .digit
        pop     ax
        and     al, 0Fh
.digit:
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .store
        add     al, 'A' - '9' - 1
.store:
        stosb
        ret

fail_usage:
        mov     dx, text_usage
        jmp     fail
fail_job:
        mov     dx, text_bad_job
        jmp     fail
fail_output:
        mov     dx, text_bad_output
        jmp     fail
fail_memory:
        mov     dx, text_no_memory
fail:
        mov     ah, 09h
        int     21h
        mov     ax, 4CFFh
        int     21h

%include "launch_log.inc"
%include "launch_keys.inc"

; ---------------------------------------------------------------------------

ext_job         db '.JOB', 0
ext_out         db '.OUT', 0
ext_err         db '.ERR', 0
ext_log         db '.LOG', 0
ext_rc          db '.RC', 0, 0
text_exit       db 'exit=', 0
text_type       db ' type=', 0
text_exec       db ' exec_error=', 0
text_keys       db ' keys=', 0
text_exhausted  db ' exhausted=', 0
text_overflow   db ' log_failed=', 0
text_nested     db ' nested=', 0
text_usage      db 'LAUNCH job', 13, 10, '$'
text_bad_job    db 'LAUNCH: cannot read the job', 13, 10, '$'
text_bad_output db 'LAUNCH: cannot create an output file', 13, 10, '$'
text_no_memory  db 'LAUNCH: no memory', 13, 10, '$'
fcb_empty       db 0, '           ', 0, 0, 0, 0

        align   2
old21           dd 0
old16           dd 0
old20           dd 0
log_segment     dw 0
log_pos         dw 0
log_handle      dw 0
out_handle      dw 0
err_handle      dw 0
saved_stdout    dw 0
saved_stderr    dw 0
saved_sp        dw 0
saved_ss        dw 0
exec_error      dw 0
exit_code       dw 0
key_index       dw 0
poll_count      dw 0
fail_seen       dw 0
call_ax         dw 0
call_cx         dw 0
call_si         dw 0
call_ds         dw 0
ret_ax          dw 0
ret_cx          dw 0
ret_si          dw 0
ret_ds          dw 0
base_end        dw 0
in_hook         db 0
exec_failed     db 0
keys_exhausted  db 0
log_failed      db 0
nested_calls    db 0

        align   2
exec_block      times 14 db 0
base_name       times 64 db 0
name_buffer     times 72 db 0
text_buffer     times 128 db 0
job             times JOB_SIZE db 0
                times 512 db 0
stack_top:
image_end:
