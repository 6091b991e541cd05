#include "automation/com/SinkGuard.h"

// The guard and its handler are written in assembly: the guard's frame must
// have a known layout for the way back from the handler, and on x86_64 the
// function's unwind data must name the handler.
extern "C" int vexa_sink_guard_call(void (*call)(void*), void* context, DWORD* code);

#if defined(__i386__)

// i686. The guard builds an exception registration record on its stack,
// links it at the head of the thread's chain (fs:[0]), makes the call and
// unlinks the record:
//
//   record + 0   the previous record
//   record + 4   the handler
//   record + 8   the guard's %ebp (the way back)
//   record + 12  the code of the exception caught (0 until then)
//
// The handler, asked about an exception while it is dispatched (not while
// the stack unwinds), records its code, has RtlUnwind run the handlers of
// the frames above the record for the unwind (RtlUnwind returns with the
// record at the head of the chain), then takes %ebp and %esp back to the
// guard's frame and goes on in the guard, which unlinks the record and
// returns 1. The guard restores %ebx, %esi and %edi from its own frame on
// both ways out. Vexa.dll has no SafeSEH table, so the system accepts the
// handler; the record lies on the stack, 4-byte aligned, above every frame
// of the call, as the system requires.
__asm__(
    "  .text\n"
    "  .p2align 4\n"
    "  .globl _vexa_sink_guard_call\n"
    "  .def _vexa_sink_guard_call; .scl 2; .type 32; .endef\n"
    "_vexa_sink_guard_call:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  andl $-16, %esp\n"
    "  pushl $0\n"                               // record + 12: the code
    "  pushl %ebp\n"                             // record + 8
    "  pushl $_vexa_sink_guard_handler\n"        // record + 4
    "  pushl %fs:0\n"                            // record + 0
    "  movl %esp, %fs:0\n"
    "  subl $12, %esp\n"                         // the call on a 16-byte boundary
    "  pushl 12(%ebp)\n"                         // context
    "  call *8(%ebp)\n"
    "  addl $16, %esp\n"                         // %esp: the record
    "  movl (%esp), %ecx\n"
    "  movl %ecx, %fs:0\n"
    "  xorl %eax, %eax\n"
    "  jmp 2f\n"
    "1:\n"                                       // from the handler: %esp the record
    "  movl (%esp), %ecx\n"
    "  movl %ecx, %fs:0\n"
    "  movl 12(%esp), %ecx\n"
    "  movl 16(%ebp), %edx\n"
    "  movl %ecx, (%edx)\n"                      // *code
    "  movl $1, %eax\n"
    "2:\n"
    "  leal -12(%ebp), %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n"
    // EXCEPTION_DISPOSITION __cdecl handler(EXCEPTION_RECORD*, void* record,
    // CONTEXT*, void* dispatcher context)
    "  .p2align 4\n"
    "  .def _vexa_sink_guard_handler; .scl 3; .type 32; .endef\n"
    "_vexa_sink_guard_handler:\n"
    "  movl 4(%esp), %eax\n"                     // the exception record
    "  testl $6, 4(%eax)\n"                      // EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND
    "  jnz 3f\n"
    "  movl 8(%esp), %edx\n"                     // the registration record
    "  movl (%eax), %ecx\n"
    "  movl %ecx, 12(%edx)\n"                    // the exception's code
    "  pushl $0\n"                               // RtlUnwind(record, 0, exception, 0)
    "  pushl %eax\n"
    "  pushl $0\n"
    "  pushl %edx\n"
    "  call _RtlUnwind@16\n"
    "  movl 8(%esp), %eax\n"                     // the registration record again
    "  movl 8(%eax), %ebp\n"
    "  movl %eax, %esp\n"
    "  jmp 1b\n"
    "3:\n"
    "  movl $1, %eax\n"                          // ExceptionContinueSearch
    "  ret\n");

#elif defined(__x86_64__)

// x86_64. The guard's unwind data names vexa_sink_guard_handler as its
// exception handler. The handler, asked about an exception while it is
// dispatched, has RtlUnwindEx unwind the frames above the guard (their own
// handlers run for the unwind) and go on at the guard's label 1 with %rsp
// and the nonvolatile registers of the guard's frame and the exception's
// code in %eax; the guard stores the code and returns 1.
extern "C" void vexa_sink_guard_resume();

extern "C" EXCEPTION_DISPOSITION vexa_sink_guard_handler(EXCEPTION_RECORD* exception, void* frame, CONTEXT*,
                                                         DISPATCHER_CONTEXT* dispatch) {
  if (IS_UNWINDING(exception->ExceptionFlags)) return ExceptionContinueSearch;
  RtlUnwindEx(frame, reinterpret_cast<void*>(&vexa_sink_guard_resume), exception,
              reinterpret_cast<void*>(static_cast<ULONG_PTR>(exception->ExceptionCode)), dispatch->ContextRecord,
              dispatch->HistoryTable);
  return ExceptionContinueSearch;  // not reached: RtlUnwindEx goes on in the guard
}

__asm__(
    "  .text\n"
    "  .p2align 4\n"
    "  .globl vexa_sink_guard_call\n"
    "  .def vexa_sink_guard_call; .scl 2; .type 32; .endef\n"
    "  .seh_proc vexa_sink_guard_call\n"
    "vexa_sink_guard_call:\n"
    "  pushq %rbx\n"
    "  .seh_pushreg %rbx\n"
    "  subq $32, %rsp\n"                         // the callee's home area; %rsp on 16
    "  .seh_stackalloc 32\n"
    "  .seh_endprologue\n"
    "  .seh_handler vexa_sink_guard_handler, @except\n"
    "  movq %r8, %rbx\n"                         // code
    "  movq %rcx, %rax\n"
    "  movq %rdx, %rcx\n"                        // context
    "  call *%rax\n"
    "  xorl %eax, %eax\n"
    "  jmp 2f\n"
    "  .globl vexa_sink_guard_resume\n"
    "vexa_sink_guard_resume:\n"                  // from RtlUnwindEx: %eax the code
    "  movl %eax, (%rbx)\n"
    "  movl $1, %eax\n"
    "2:\n"
    "  addq $32, %rsp\n"
    "  popq %rbx\n"
    "  ret\n"
    "  .seh_endproc\n");

#else
#error "the sink guard is written for i686 and x86_64"
#endif

namespace vexa::automation::com {

bool CallGuarded(void (*call)(void*), void* context, DWORD* code) noexcept {
  DWORD caught = 0;
  const bool raised = vexa_sink_guard_call(call, context, &caught) != 0;
  if (code != nullptr) *code = raised ? caught : 0;
  return !raised;
}

}  // namespace vexa::automation::com
