#!/usr/bin/env bash
# Installs what the build needs on a Debian machine, when something is missing.
set -euo pipefail
need=()
for pkg in cmake ninja-build g++ gcc zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev python3-dev binutils pkgconf libexpat1-dev valgrind python3-xmlschema; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
  else
    sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
  fi
fi
# The JDK serves as an oracle in the peer tests (javax.xml).
if ! command -v javac >/dev/null 2>&1; then
  jdk=(default-jre-headless default-jdk-headless)
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${jdk[@]}" || true
  else
    sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${jdk[@]}" || true
  fi
fi
# Optional oracles of the peer tests (each skipped when missing): jing reads
# RELAX NG schemas and runs Schematron; docbook5-xml holds the DocBook 5
# RELAX NG schemas, a real schema typed with the XML Schema datatypes.
optional=()
for pkg in jing docbook5-xml; do
  dpkg -s "$pkg" >/dev/null 2>&1 || optional+=("$pkg")
done
if [ ${#optional[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${optional[@]}" || true
  else
    sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${optional[@]}" || true
  fi
fi
