# The README's commands: each one ran in a stage of this run, read from the README itself, or the README says that CI does not run it.
python3 -B tests/e2e/docs/doc_commands.py check "$IFREPORT_DOC_RUNS" README.md
