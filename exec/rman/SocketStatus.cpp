#include "rman/Socket.h"

#include <cerrno>

// The errno counterparts of the Windows Sockets errors the terminal knew.
// EPIPE, which Linux gives for a send to a reset peer, counts as a closed
// connection, and EBADF as a bad socket, as on the original platform.
oslStatus socket_ErrorToStatus(int error) {
    struct Row {
        int error;
        oslStatus status;
    };
    static const Row table[] = {
        {0, OSL_OK},
        {EACCES, OSL_NOT_ENABLED},
        {EFAULT, OSL_BAD_PARAMETER},
        {EINVAL, OSL_BAD_PARAMETER},
        {ENOTSOCK, OSL_BAD_PARAMETER},
        {EBADF, OSL_BAD_PARAMETER},
        {EPROTOTYPE, OSL_BAD_PARAMETER},
        {EADDRNOTAVAIL, OSL_BAD_PARAMETER},
        {EMFILE, OSL_REACHED_LIMIT},
        {ENFILE, OSL_REACHED_LIMIT},
        {EAGAIN, OSL_TIMED_OUT},
        {ENETRESET, OSL_TIMED_OUT},
        {ETIMEDOUT, OSL_TIMED_OUT},
        {EINPROGRESS, OSL_NOT_SUPPORTED},
        {ENOPROTOOPT, OSL_NOT_SUPPORTED},
        {EPROTONOSUPPORT, OSL_NOT_SUPPORTED},
        {ESOCKTNOSUPPORT, OSL_NOT_SUPPORTED},
        {EOPNOTSUPP, OSL_NOT_SUPPORTED},
        {EAFNOSUPPORT, OSL_NOT_SUPPORTED},
        {EALREADY, OSL_ACCESS_DENIED},
        {EADDRINUSE, OSL_ACCESS_DENIED},
        {EISCONN, OSL_ACCESS_DENIED},
        {ECONNREFUSED, OSL_ACCESS_DENIED},
        {EMSGSIZE, OSL_WRONG_SIZE},
        {ENETDOWN, OSL_CONNECT_FAILED},
        {ENETUNREACH, OSL_CONNECT_FAILED},
        {EHOSTUNREACH, OSL_CONNECT_FAILED},
        {ECONNABORTED, OSL_CONNECTION_CLOSED},
        {ECONNRESET, OSL_CONNECTION_CLOSED},
        {ENOTCONN, OSL_CONNECTION_CLOSED},
        {ESHUTDOWN, OSL_CONNECTION_CLOSED},
        {EPIPE, OSL_CONNECTION_CLOSED},
        {ENOBUFS, OSL_NO_MEMORY},
        {ENOMEM, OSL_NO_MEMORY},
    };
    for (const Row& row : table)
        if (row.error == error) return row.status;
    return OSL_ERROR;
}
