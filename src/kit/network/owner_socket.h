#pragma once
// The upstream socket of a relayed connection, made as the program that connects: the kernel
// gives a socket the file-system user and group of the thread that makes it, and the machine's
// firewall (skuid, skgid) and routing by user range judge the socket by them.

#include <sys/socket.h>

#include <cstdint>
#include <optional>

namespace veq::kit {

// A non-blocking TCP socket of the family (AF_INET, AF_INET6) owned by `userId` and `groupId`
// where the kit may take them (CAP_SETUID, CAP_SETGID), else by the kit; -1 with errno set when
// none can be made. Changes the calling thread's ids only while it makes the socket.
int OwnerSocket(int family, std::uint32_t userId, std::optional<std::uint32_t> groupId);

// Whether a client at this socket address is on this machine (its address is one of the network
// namespace's own): a program of one of its users, whose connection the kit may not make as its
// own user. Where the kernel gives no clear answer, it is taken to be.
bool IsOwnAddress(const sockaddr* address, socklen_t size);

}  // namespace veq::kit
