#!/bin/sh
# Runs a command where nothing else on the machine can hold the studio's fixed UDP ports: in a
# network namespace of its own, with the loopback interface up, so that a studio left running or
# a second test run cannot make its binds fail and its own sockets disturb nobody.
#
#   scripts/private-network.sh COMMAND [ARGUMENT...]
#
# As root it uses `unshare --net`, otherwise `unshare --user --map-root-user --net`. Where
# neither works (no namespaces allowed), the command runs in the machine's network after a check
# of the studio's ports: a port that another program holds is named and the command does not
# run (exit code 75). The command's exit code is passed on. Needs util-linux (unshare) and
# iproute2 (ip, ss).
set -eu

if [ "$#" -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGUMENT...]" >&2
  exit 64
fi

# Inside the namespace loopback starts down: binds to 127.0.0.1 succeed but sends fail.
inner='ip link set lo up || { echo "private-network: cannot bring up the loopback" >&2; exit 70; }
exec "$@"'

if [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
  exec unshare --net sh -c "${inner}" sh "$@"
fi
if unshare --user --map-root-user --net true 2>/dev/null; then
  exec unshare --user --map-root-user --net sh -c "${inner}" sh "$@"
fi

# The tracker ports, 30010 + ids 3 to 10, and the port of the outgoing message.
taken=""
for port in 30013 30014 30015 30016 30017 30018 30019 30020 30030; do
  if ss -Hlun "sport = :${port}" 2>/dev/null | grep -q .; then taken="${taken} ${port}"; fi
done
if [ -n "${taken}" ]; then
  echo "private-network: no private network namespace available, and another program holds" \
    "UDP port(s)${taken}; stop it (a running studio?) and run again" >&2
  exit 75
fi
echo "private-network: no private network namespace available; running in the machine's network" >&2
exec "$@"
