# valgrind: the report of a namespace with a bridge, a veth pair and a tun device.
unshare -n sh -ec "$sample_links"'
./build/ifreport > build/plain.txt
valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
  ./build/ifreport > build/valgrind.txt
cmp build/plain.txt build/valgrind.txt
'
echo "valgrind: clean"
