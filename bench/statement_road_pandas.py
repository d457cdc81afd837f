#!/usr/bin/python3
"""The peer of bench_statement_road's whole-process run: pandas reads one generated statement,
told its layout (we detect ours), and prints the same check figures (rows, sum of cents, sum of
day numbers). For measurement only; the project does not depend on pandas.

    bench_statement_road --write-statement=eu_dated_memos,1000000,/tmp/eu.csv
    python3 statement_road_pandas.py eu_dated_memos /tmp/eu.csv
"""
import sys

import pandas as pd

EPOCH = pd.Timestamp("1899-12-30")


def read(layout, path):
    if layout == "us_date_payee_amount":
        df = pd.read_csv(path, sep=",", dtype={"Payee": str})
        dates = pd.to_datetime(df["Date"], format="%m/%d/%Y")
        amounts = df["Amount"].astype(float)
    elif layout in ("eu_semicolon_debit_credit", "eu_dated_memos", "eu_iso_memos"):
        df = pd.read_csv(path, sep=";", decimal=",", thousands=".",
                         dtype={"Datum": str, "Empfaenger": str, "Verwendungszweck": str})
        dates = pd.to_datetime(df["Datum"], format="%d.%m.%Y")
        amounts = df["Credit"].fillna(0).astype(float) + df["Debit"].fillna(0).astype(float)
    elif layout == "bank_export_preamble_crlf":
        df = pd.read_csv(path, sep=",", skiprows=5, dtype={"Description": str})
        dates = pd.to_datetime(df["Date"], format="%d/%m/%Y")
        amounts = df["Amount"].astype(float)
    else:
        raise SystemExit("unknown layout " + layout)
    cents = int((amounts * 100).round().astype("int64").sum())
    days = int((dates - EPOCH).dt.days.sum())
    print(f"{len(df)} rows, {cents} cents, {days} days")


if __name__ == "__main__":
    read(sys.argv[1], sys.argv[2])
