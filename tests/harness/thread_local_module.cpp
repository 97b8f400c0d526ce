// For the sanitizer build's leak-check test only: a library with a thread-local block of its
// own, loaded with dlopen as Mesa loads LLVM. Its block is then not in the static TLS: glibc
// allocates it with malloc in each thread, on that thread's first use (__tls_get_addr).
extern "C" char* threadLocalBlock() {
    // As large as LLVM's own block, so that it comes from the same size of heap chunk.
    static thread_local char block[24];
    return block;
}
