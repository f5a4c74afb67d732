# Writes the desktop entry at install time (cmake -P, or include() from an install(CODE)): the template
# MIRELO_ENTRY_TEMPLATE with MIRELO_APP_ID and the installed program MIRELO_PROGRAM, into MIRELO_ENTRY_OUT;
# and the session bus's service file, MIRELO_SERVICE_TEMPLATE into MIRELO_SERVICE_OUT, through which a
# desktop that honours the entry's DBusActivatable starts the program without an address in its arguments.
#
# The Exec line names the program as the desktop entry format has it: the path is quoted only when it
# holds a character the format reserves, and then `"`, `` ` ``, `$` and `\` inside the quotes take a
# backslash; `%` is doubled; and the whole value takes the string escapes (`\` as `\\`). An unquoted path
# is what every opener runs, the generic xdg-open too, which takes the first word of the line as it is.
set(exec "${MIRELO_PROGRAM}")
if(exec MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
    string(REPLACE "\\" "\\\\" exec "${exec}")
    string(REPLACE "\"" "\\\"" exec "${exec}")
    string(REPLACE "`" "\\`" exec "${exec}")
    string(REPLACE "$" "\\$" exec "${exec}")
    set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\n" "\\n" exec "${exec}")
string(REPLACE "\t" "\\t" exec "${exec}")
string(REPLACE "\r" "\\r" exec "${exec}")
set(MIRELO_EXEC "${exec}")
configure_file("${MIRELO_ENTRY_TEMPLATE}" "${MIRELO_ENTRY_OUT}" @ONLY)

# The bus reads its Exec line as a shell would: the path goes in single quotes, each of its own closed,
# escaped and opened again.
if(DEFINED MIRELO_SERVICE_TEMPLATE)
    string(REPLACE "'" "'\\''" quoted "${MIRELO_PROGRAM}")
    set(MIRELO_SERVICE_EXEC "'${quoted}'")
    configure_file("${MIRELO_SERVICE_TEMPLATE}" "${MIRELO_SERVICE_OUT}" @ONLY)
endif()
