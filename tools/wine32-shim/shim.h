#pragma once
// Shared by the two workarounds of this preload library (see README.md).

// True when mmap takes MAP_FIXED_NOREPLACE as a mere hint, as qemu-user 7.2 does: the sign that this
// process runs under that emulator, and that both workarounds are needed. Probed once.
int shim_under_faulty_qemu(void);

// The raw system call, past this library's own syscall wrapper.
long shim_real_syscall(long number, long a1, long a2, long a3, long a4, long a5, long a6);

// True once the calling process's threads live in LDT entries of their own (thread_ldt.c).
int shim_thread_ldt_active(void);
