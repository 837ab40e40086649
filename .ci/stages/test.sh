# g++: the README's test command, as the README gives it, then the README's commands that run the report.
eval "$(python3 -B tests/e2e/docs/doc_commands.py find README.md '^cmake -S \. -B build .*ctest')"
bash tests/e2e/docs/run_use.sh build/ifreport "$sample_links"
