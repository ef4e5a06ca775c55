# SPDX-License-Identifier: GPL-2.0-or-later
# The operator sessions that the virtual machine runs with the real kernel
# drivers and the bench runs with an empty socket: one printf format of
# standard input each. Sourced by run.sh.
#   whole  every chip command once (P with the 8-byte image.bin, S to saved.bin)
#   short  a session for the lp user and the sanitized build
#   pair   the first of two instances on the same port; the guest sends its
#          first three bytes (the key and R), then the rest
#   stop   the power-up key: the bench's run ends at the menu with the end of
#          its input, the guest's with SIGTERM there, through the same texts
#   oneshot a one-shot run (no input): the arguments in args_oneshot, then
#          the port (1 on the bench, the node's path in the guest)
whole='\nr\n\nj\n\nb\n\nl\nimage.bin\n\np\n\nv\n\ns\nsaved.bin\n\nx\n\n'
short='\nj\n\nx\n\n'
pair='\nr\n\nb\n\nx\n\n'
stop='\n'
oneshot=''
args_oneshot='-yqsb -r chip.bin -P'
sessions='whole short pair stop oneshot'
