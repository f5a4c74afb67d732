// The built-in example: a finished review of a made-up pull request, "Tighten rebate eligibility for fleet
// accounts", so that the review page, the collapse rule, reading marks and the inspector can be tried without
// a server or a repository. Its code is invented; what matters is that every kind of block appears once and
// that the counts in each hunk header are those of its lines.
#include "review/RemoteReview.h"

#include <QDateTime>

namespace {

using C = ChangeCategory;
using F = Confidence;

// One block of an example file: its hunk as raw lines, then the judgment and the texts about it.
// The tables below fill it by position, so the order of the fields is part of their format.
// Neighbours of the same type, such as oldStart and newStart or the texts relevance, kind and
// outcomes, can be swapped without a compile error.
struct ExampleBlock {
    int oldStart;
    int newStart;
    // Null for a hunk with no section text; its header then ends at the second @@.
    const char *section;
    // The list only points at an array that lives as long as the call to exampleFile. The lines
    // are copied into QStrings during that call; a block kept longer would point at lines that are
    // gone.
    std::initializer_list<const char *> lines;
    const char *label;
    C category;
    double categoryProbability;
    F confidence;
    // In the tables this is 0.9 or more for each mechanicalOnly block and 0.44 or less for each
    // block of another category.
    double preserves;
    const char *relevance;
    const char *kind;
    const char *outcomes;
    // The only field with a default, so a block can leave it off. Null becomes an empty optional
    // in the details, not an empty string.
    const char *uncertainty = nullptr;
};

// One hunk from its start lines and raw lines ("+", "-" or a blank, then the text): its header and its
// numbered lines. Line i gets the id base + i + 1; each kind of line takes and advances its own numbers.
std::pair<QString, QList<DiffLine>> makeHunk(int oldStart, int newStart, const char *section,
                                             std::initializer_list<const char *> raw, int idBase)
{
    QList<DiffLine> lines;
    // Traced on the second block of rebate.ts, which starts at 18 and 21: the three context lines
    // take old 18 to 20 and new 21 to 23, the removed line takes old 21, the added one new 24, and
    // the next context line is old 22 and new 25.
    int oldNumber = oldStart;
    int newNumber = newStart;
    // Context lines count on both sides, so the two counts together exceed the raw lines by the
    // number of context lines. In that same block 8 context lines, 1 removed and 5 added are 14
    // raw lines, and the counts are 9 and 13.
    int oldCount = 0;
    int newCount = 0;
    int index = 0;
    for (const char *text : raw) {
        const QString line = QString::fromUtf8(text);
        DiffLine diff;
        // The index is raised before use, so the first line of a file's first block gets 1, and
        // the first line of the second block, whose base is 1000, gets 1001.
        diff.id = idBase + ++index;
        // An empty string has no first character to read, so it counts as an empty context line.
        // Any prefix other than + or - means context too, and that character is cut off below: a
        // context line written without its leading blank would lose its first letter.
        const QChar prefix = line.isEmpty() ? u' ' : line.at(0);
        diff.text = line.mid(1);
        if (prefix == u'+') {
            diff.kind = DiffLineKind::added;
            // Only the new side has this line, so the old counter stands still and oldNumber is
            // not set here. Removed lines do the reverse.
            diff.newNumber = newNumber++;
            ++newCount;
        } else if (prefix == u'-') {
            diff.kind = DiffLineKind::removed;
            diff.oldNumber = oldNumber++;
            ++oldCount;
        } else {
            diff.kind = DiffLineKind::context;
            diff.oldNumber = oldNumber++;
            diff.newNumber = newNumber++;
            ++oldCount;
            ++newCount;
        }
        lines.append(diff);
    }
    // Built after the loop because it needs both counts. Those come from the lines themselves,
    // while the start numbers come from the table unchanged. The first block of rebate.ts has 5
    // context, 5 removed and 8 added lines and gives @@ -1,10 +1,13 @@.
    QString header = QStringLiteral("@@ -%1,%2 +%3,%4 @@").arg(oldStart).arg(oldCount).arg(newStart).arg(newCount);
    // The section is appended, not passed through arg, so a percent sign in its text stays as it
    // is.
    if (section)
        header += u' ' + QString::fromUtf8(section);
    return {header, lines};
}

// Turns one table into a file change: each block gets its id, its hunk, its judgment and its
// texts, and the file's totals are summed from the lines. A null oldPath leaves the file's own
// oldPath unset, as for each file here but the renamed one.
FileChange exampleFile(const char *path, const char *oldPath, std::initializer_list<ExampleBlock> blocks)
{
    FileChange file;
    file.path = QString::fromUtf8(path);
    if (oldPath)
        file.oldPath = QString::fromUtf8(oldPath);
    // The path has to be set by now, for the language here and for the block ids below.
    file.language = languageForPath(file.path);
    int position = 0;
    for (const ExampleBlock &example : blocks) {
        Block block;
        // The id is made from the path and the block's place in the table. A block put in before
        // others moves them on by one, which changes what their ids are made from and shifts their
        // line ids by 1000.
        block.id = BlockID::inFile(file.path, position);
        // Steps of 1000 keep the line ids apart within a file as long as no hunk has more than
        // 1000 lines: the first block can use 1 to 1000, the second 1001 to 2000. The ids start
        // again in the next file, so a line id is unique only together with its file.
        auto [header, lines] = makeHunk(example.oldStart, example.newStart, example.section, example.lines, 1000 * position);
        block.hunkHeader = header;
        block.lines = lines;
        block.label = QString::fromUtf8(example.label);
        // The last three values are the same for each example block, so the tables have no field
        // for them.
        block.judgment = Judgment{example.category, example.categoryProbability, example.confidence, example.preserves,
                                  false, std::nullopt, std::nullopt};
        block.details = BlockDetails{QString::fromUtf8(example.relevance), QString::fromUtf8(example.kind),
                                     QString::fromUtf8(example.outcomes),
                                     example.uncertainty ? std::optional(QString::fromUtf8(example.uncertainty)) : std::nullopt};
        // Context lines add to neither total. The six blocks of rebate.ts sum to 17 added and 15
        // deleted lines. As the sums are taken from the hunks, an edited table needs no totals
        // changed by hand.
        for (const DiffLine &line : lines) {
            file.additions += line.kind == DiffLineKind::added ? 1 : 0;
            file.deletions += line.kind == DiffLineKind::removed ? 1 : 0;
        }
        // The block is moved away here, so nothing may read it afterwards. The totals above use
        // the separate list of lines, and the next round makes a new block.
        file.blocks.append(std::move(block));
        ++position;
    }
    return file;
}

// Each mechanicalOnly block uses this pair, the first as its relevance and the second as its
// outcomes; blocks of other categories bring their own texts. New wording here reaches all of
// them.
const char *const noChange = "No behavior change detected";
const char *const noneDetected = "None detected";

// Makes nine files: seven with 24 blocks in all, then two without blocks that carry a reason
// instead. The code in the tables is only text, but the files refer to each other: the eligibility
// limits, the renamed currency file and the functions of rebate.ts come up in more than one, so a
// change to one table can need its counterpart in another.
QList<FileChange> buildExampleFiles()
{
    QList<FileChange> files;
    files.append(exampleFile("src/billing/rebate.ts", nullptr, {
        {1, 1, nullptr,
         {"-import { monthsBetween } from '../lib/dates';",
          "-import { ValidationError } from '../errors';",
          "-import type { Account, RebateTier } from '../accounts/types';",
          "+import type { Account, RebateTier } from '../accounts/types';",
          "+import { ValidationError } from '../errors';",
          "+import { monthsBetween } from '../lib/dates';",
          "+import { roundCurrency } from '../lib/currency';",
          " ",
          "-const TIER_RATES: Record<RebateTier, number> = { standard: 0.02, fleet: 0.04 };",
          "+const TIER_RATES: Record<RebateTier, number> = {",
          "+  standard: 0.02,",
          "+  fleet: 0.04,",
          "+};",
          "-// TODO(2024): move tier rates into the pricing service",
          " ",
          " /** Rebates are paid monthly on the account's spend. */",
          " export interface RebateInput {",
          "   account: Account;"},
         "Import order and formatting", C::mechanicalOnly, 0.96, F::high, 0.93, noChange,
         "Import reordering, object literal reformatting, comment removal", noneDetected},
        {18, 21, "export function isEligible(input: RebateInput): boolean",
         {"   // Fleet accounts qualify after the waiting period.",
          "   const { account, asOf } = input;",
          "   const tenure = monthsBetween(account.contractStart, asOf);",
          "-  if (tenure < 12) {",
          "+  if (tenure < 6) {",
          "     return false;",
          "   }",
          "+",
          "+  if (account.fleetSize < 5) {",
          "+    return false;",
          "+  }",
          "   return account.tier === 'fleet';",
          " }",
          " "},
         "Eligibility rule changed", C::businessBehavior, 0.97, F::high, 0.02, "Business behavior \u2014 eligibility",
         "Threshold lowered; a second condition added", "Which accounts qualify for the fleet rebate"},
        {30, 37, "export function computeRebate(input: RebateInput): Money",
         {"   const { account } = input;",
          "-  if (!account.taxId.verified) {",
          "-    throw new ValidationError('TAX_ID_UNVERIFIED', account.id);",
          "-  }",
          "-",
          "   const rate = TIER_RATES[account.tier];",
          "   const spend = input.monthlySpend;",
          "   const gross = spend * rate;"},
         "Validation rule removed", C::businessBehavior, 0.95, F::high, 0.01, "Business behavior \u2014 validation",
         "Guard clause and its thrown error deleted", "Accounts without a verified tax ID are no longer rejected"},
        {40, 43, nullptr,
         {"-  assertActiveContract(account);",
          "   const fee = spend * PLATFORM_FEE;",
          "   const net = gross - fee;",
          "+  assertActiveContract(account, { asOf: input.asOf });",
          "+",
          "   if (net <= 0) {",
          "     return zero(account.currency);",
          "   }"},
         "Block moved and behavior changed", C::mixed, 0.71, F::medium, 0.18, "Mixed \u2014 a move plus a behavior change",
         "Call moved after the gross calculation and given a new argument",
         "Contract checks now use the request date, and run after the amount is computed"},
        {52, 56, nullptr,
         {" export function formatAudit(account: Account, amount: Money): string {",
          "-  const acc = account;",
          "-  // const legacy = `${acc.id}:${amount.value}`;",
          "-  // return legacy;",
          "+",
          "   return `${account.id}:${amount.value}:${amount.currency}`;",
          " }",
          " ",
          " function zero(currency: Currency): Money {"},
         "Comment removal and local rename", C::mechanicalOnly, 0.94, F::high, 0.9, noChange,
         "Local alias removed, commented-out code deleted", noneDetected},
        {62, 64, nullptr,
         {"   return {",
          "-    value: Math.round(net * 100) / 100,",
          "+    value: roundCurrency(net, account.currency),",
          "     currency: account.currency,"},
         "Rounding behavior may change", C::insufficientContext, 0.62, F::low, 0.44, "Could not be determined",
         "Inline rounding replaced by a helper call", "Possibly the cents returned on every rebate",
         "roundCurrency comes from src/lib/currency.ts. That file was renamed in this revision, and its definition was "
         "not in the context sent to the classifier."},
    }));

    // Three mechanicalOnly blocks and nothing else, so this is a changed file with no change in
    // behavior. The first block replaces 4 lines by 16, the second 3 by 3 and the third 3 by 8: 27
    // added and 10 deleted. The test dates give the same answers under the old and the new waiting
    // period: three months of tenure is below both 12 and 6, and 26 months is above both, so the
    // expected values can stay as they are.
    files.append(exampleFile("src/billing/rebate.test.ts", nullptr, {
        {1, 1, nullptr,
         {"-import { describe, it, expect } from 'vitest';",
          "-import { isEligible, computeRebate } from './rebate';",
          "+import { describe, expect, it } from 'vitest';",
          "+import { computeRebate, isEligible } from './rebate';",
          " ",
          "-const fleet = { id: 'acc_1', tier: 'fleet', fleetSize: 12, contractStart: new Date('2023-01-01'), taxId: { verified: true } };",
          "-const standard = { id: 'acc_2', tier: 'standard', fleetSize: 1, contractStart: new Date('2024-06-01'), taxId: { verified: true } };",
          "+const fleet = {",
          "+  id: 'acc_1',",
          "+  tier: 'fleet',",
          "+  fleetSize: 12,",
          "+  contractStart: new Date('2023-01-01'),",
          "+  taxId: { verified: true },",
          "+};",
          "+const standard = {",
          "+  id: 'acc_2',",
          "+  tier: 'standard',",
          "+  fleetSize: 1,",
          "+  contractStart: new Date('2024-06-01'),",
          "+  taxId: { verified: true },",
          "+};",
          " "},
         "Import order and fixture formatting", C::mechanicalOnly, 0.97, F::high, 0.96, noChange,
         "Import reordering, object literals split across lines", noneDetected},
        {6, 22, nullptr,
         {" describe('isEligible', () => {",
          "-  it('accepts a fleet account after the waiting period', function () {",
          "+  it('accepts a fleet account after the waiting period', () => {",
          "     expect(isEligible({ account: fleet, asOf: new Date('2025-03-01') })).toBe(true);",
          "   });",
          " ",
          "-  it('rejects a standard account', function () {",
          "+  it('rejects a standard account', () => {",
          "     expect(isEligible({ account: standard, asOf: new Date('2025-03-01') })).toBe(false);",
          "   });",
          " ",
          "-  it('rejects an account inside the waiting period', function () {",
          "+  it('rejects an account inside the waiting period', () => {",
          "     expect(isEligible({ account: fleet, asOf: new Date('2023-04-01') })).toBe(false);",
          "   });",
          " });",
          " ",
          " describe('computeRebate', () => {",
          "   it('pays four percent to fleet accounts', () => {",
          "     expect(computeRebate({ account: fleet, monthlySpend: 1000, asOf: new Date('2025-03-01') }).value).toBe(40);"},
         "Test callbacks changed to arrow functions", C::mechanicalOnly, 0.93, F::high, 0.91, noChange,
         "function expressions replaced by arrow functions in test callbacks", noneDetected},
        {30, 43, nullptr,
         {" ",
          "   it('rounds to cents', () => {",
          "-    const rebate = computeRebate({ account: fleet, monthlySpend: 1234.567, asOf: new Date('2025-03-01') });",
          "+    const rebate = computeRebate({",
          "+      account: fleet, monthlySpend: 1234.567,",
          "+      asOf: new Date('2025-03-01'),",
          "+    });",
          "-    expect(rebate).toEqual({ value: 49.38, currency: 'EUR' });",
          "+    expect(rebate).toEqual({",
          "+      value: 49.38,",
          "+      currency: 'EUR',",
          "+    });",
          "   });",
          "-  // TODO: cover zero spend",
          " });",
          " "},
         "Assertion formatting", C::mechanicalOnly, 0.95, F::high, 0.94, noChange,
         "Call arguments and expected objects split across lines; a TODO comment removed", noneDetected},
    }));

    // Mechanical blocks and behavior blocks take turns here, so a reader meets a permission change
    // right between two harmless edits. Each of the first three blocks adds as many lines as it
    // removes, which is why the old and new starts are equal throughout: 1, 10, 15 and 21. Only
    // the last block changes its length, from 4 lines to 8, and no block follows it.
    files.append(exampleFile("src/api/routes/accounts.ts", nullptr, {
        {1, 1, nullptr,
         {"-import { requireRole } from '../auth';",
          "-import { loadAccount } from '../../accounts/store';",
          "-import { Router } from 'express';",
          "-import { computeRebate, isEligible } from '../../billing/rebate';",
          "+import { Router } from 'express';",
          "+import { computeRebate, isEligible } from '../../billing/rebate';",
          "+import { loadAccount } from '../../accounts/store';",
          "+import { requireRole } from '../auth';",
          " ",
          " export const accounts = Router();",
          "-accounts.get('/health',(req,res)=>res.json({ok:true}));",
          "+accounts.get('/health', (req, res) => res.json({ ok: true }));",
          " "},
         "Import order and spacing", C::mechanicalOnly, 0.96, F::high, 0.95, noChange, "Import reordering, whitespace",
         noneDetected},
        {10, 10, nullptr,
         {" accounts.get(",
          "   '/accounts/:id/rebate',",
          "-  requireRole('billing-admin'),",
          "+  requireRole('billing-viewer'),",
          "   async (req, res) => {"},
         "Permission for the rebate endpoint changed", C::businessBehavior, 0.93, F::high, 0.03,
         "Business behavior \u2014 permissions", "Required role changed from billing-admin to billing-viewer",
         "Which users can read an account's rebate"},
        {15, 15, nullptr,
         {"-    const acct = await loadAccount(req.params.id);",
          "-    if (!acct) return res.status(404).end();",
          "+    const account = await loadAccount(req.params.id);",
          "+    if (!account) return res.status(404).end();",
          "     const asOf = new Date();",
          "-    const input = { account: acct, asOf, monthlySpend: acct.monthlySpend };",
          "+    const input = { account, asOf, monthlySpend: account.monthlySpend };",
          "     const eligible = isEligible(input);"},
         "Local variable renamed", C::mechanicalOnly, 0.97, F::high, 0.97, noChange, "acct renamed to account; object shorthand",
         noneDetected},
        {21, 21, nullptr,
         {"     const rebate = eligible ? computeRebate(input) : null;",
          "-    res.json({ eligible, rebate });",
          "+    res.json({",
          "+      eligible,",
          "+      rebate,",
          "+      asOf: input.asOf.toISOString(),",
          "+    });",
          "   },",
          " );"},
         "Response includes the evaluation date", C::otherBehavior, 0.81, F::medium, 0.12, "Other behavior \u2014 API response",
         "A field added to the JSON response", "Clients of GET /accounts/:id/rebate receive asOf"},
    }));

    files.append(exampleFile("src/lib/currency.ts", "src/lib/money.ts", {
        {1, 1, nullptr,
         {"-/** Money helpers. */",
          "+/** Currency helpers: rounding and formatting. */",
          " ",
          " export type Currency = 'EUR' | 'USD' | 'GBP';",
          " ",
          " export interface Money {"},
         "Header comment reworded", C::mechanicalOnly, 0.98, F::high, 0.99, noChange, "Comment text only", noneDetected},
        {11, 11, "export function roundCurrency",
         {" export function roundCurrency(value: number, currency: Currency): number {",
          "-  return Math.round(value * 100) / 100;",
          "+  const cents = value * 100;",
          "+  const floor = Math.floor(cents);",
          "+  const half = Math.abs(cents - floor - 0.5) < 1e-9;",
          "+  return (half ? (floor % 2 === 0 ? floor : floor + 1) : Math.round(cents)) / 100;",
          " }"},
         "Half cents now round to even", C::businessBehavior, 0.91, F::high, 0.04, "Business behavior \u2014 calculation",
         "Round-half-up replaced by round-half-to-even", "Amounts that end in exactly half a cent"},
        {15, 18, "export function formatMoney",
         {" export function formatMoney(amount: Money): string {",
          "-  return `${amount.value.toFixed(2)} ${amount.currency}`;",
          "+  return new Intl.NumberFormat('en-GB', { style: 'currency', currency: amount.currency }).format(amount.value);",
          " }"},
         "Formatting uses Intl.NumberFormat", C::otherBehavior, 0.78, F::medium, 0.21, "Other behavior \u2014 display text",
         "Template string replaced by a locale formatter", "The text of every formatted amount"},
    }));

    // Each line is an added one, so the old side starts at 0 and has no lines. The headers come
    // out as @@ -0,0 +1,4 @@ and @@ -0,0 +5,5 @@: the second block carries on at the line after
    // the first. Split this way, the schema change and the data change get a judgment each. The
    // file's totals are 9 added and 0 deleted.
    files.append(exampleFile("migrations/0142_rebate_tier.sql", nullptr, {
        {0, 1, nullptr,
         {"+-- Rebate tiers depend on the size of an account's fleet.",
          "+ALTER TABLE accounts",
          "+  ADD COLUMN fleet_size integer NOT NULL DEFAULT 1;",
          "+"},
         "Column added to accounts", C::otherBehavior, 0.88, F::high, 0.05, "Other behavior \u2014 schema",
         "New non-null column with a default", "Every account row gains fleet_size = 1"},
        {0, 5, nullptr,
         {"+UPDATE accounts",
          "+   SET tier = 'fleet'",
          "+ WHERE fleet_size >= 5",
          "+   AND tier = 'standard';",
          "+"},
         "Accounts moved to the fleet tier", C::businessBehavior, 0.9, F::high, 0.02, "Business behavior \u2014 state transition",
         "Data backfill that changes the tier", "Standard accounts with five or more vehicles become fleet accounts"},
    }));

    // The kind text of the last three blocks below, which do the same thing to different elements.
    const char *const jsxProps = "JSX props split across lines";
    // Four mechanicalOnly blocks that add 61 lines and remove 15, more added lines than any other
    // file with blocks has. Each split element turns one line into five, so a block with three
    // such elements and 4 context lines grows from 7 lines to 19, and the footer block, with 2
    // context lines, from 5 to 17.
    files.append(exampleFile("src/ui/AccountPanel.tsx", nullptr, {
        {1, 1, nullptr,
         {"-import React from 'react';",
          "-import { formatMoney } from '../lib/money';",
          "-import { Account } from '../accounts/types';",
          "-import { Row, Button, EditHandlers } from './kit';",
          "+import type { Account } from '../accounts/types';",
          "+import { formatMoney } from '../lib/currency';",
          "+import React from 'react';",
          "+import { Button, type EditHandlers, Row } from './kit';",
          " ",
          "-type Props = { account: Account; compact: boolean; onClose: () => void } & EditHandlers;",
          "+type Props = {",
          "+  account: Account;",
          "+  compact: boolean;",
          "+  onClose: () => void;",
          "+} & EditHandlers;",
          " ",
          "-export function AccountPanel({ account, compact, onClose, onEdit, onHistory }: Props) {",
          "+export function AccountPanel({",
          "+  account,",
          "+  compact,",
          "+  onClose,",
          "+  onEdit,",
          "+  onHistory,",
          "+}: Props) {"},
         "Imports and props formatting", C::mechanicalOnly, 0.95, F::high, 0.93, noChange,
         "Import reordering, an import path that follows a rename, type formatting", noneDetected},
        {10, 26, nullptr,
         {"   return (",
          "     <section className=\"account-panel\">",
          "-      <Row label=\"Tier\" value={account.tier} hint=\"Contract tier\" />",
          "+      <Row",
          "+        label=\"Tier\"",
          "+        value={account.tier}",
          "+        hint=\"Contract tier\"",
          "+      />",
          "-      <Row label=\"Fleet size\" value={account.fleetSize} hint=\"Vehicles under contract\" />",
          "+      <Row",
          "+        label=\"Fleet size\"",
          "+        value={account.fleetSize}",
          "+        hint=\"Vehicles under contract\"",
          "+      />",
          "-      <Row label=\"Contract start\" value={account.contractStart.toLocaleDateString()} hint=\"First billing month\" />",
          "+      <Row",
          "+        label=\"Contract start\"",
          "+        value={account.contractStart.toLocaleDateString()}",
          "+        hint=\"First billing month\"",
          "+      />",
          "       {!compact && (",
          "         <>"},
         "Account rows formatted", C::mechanicalOnly, 0.97, F::high, 0.96, noChange, jsxProps, noneDetected},
        {16, 48, nullptr,
         {"         <>",
          "           <h3>Billing</h3>",
          "-      <Row label=\"Monthly spend\" value={formatMoney(account.monthlySpend)} hint=\"Last closed month\" />",
          "+      <Row",
          "+        label=\"Monthly spend\"",
          "+        value={formatMoney(account.monthlySpend)}",
          "+        hint=\"Last closed month\"",
          "+      />",
          "-      <Row label=\"Rebate\" value={formatMoney(account.rebate)} hint=\"Settled monthly\" />",
          "+      <Row",
          "+        label=\"Rebate\"",
          "+        value={formatMoney(account.rebate)}",
          "+        hint=\"Settled monthly\"",
          "+      />",
          "-      <Row label=\"Tax ID\" value={account.taxIdVerified ? 'Verified' : 'Missing'} hint=\"Required for invoices\" />",
          "+      <Row",
          "+        label=\"Tax ID\"",
          "+        value={account.taxIdVerified ? 'Verified' : 'Missing'}",
          "+        hint=\"Required for invoices\"",
          "+      />",
          "         </>",
          "       )}"},
         "Billing rows formatted", C::mechanicalOnly, 0.97, F::high, 0.96, noChange, jsxProps, noneDetected},
        {24, 70, nullptr,
         {"       <footer>",
          "-        <Button kind=\"secondary\" label=\"Close\" onClick={onClose} />",
          "+        <Button",
          "+          kind=\"secondary\"",
          "+          label=\"Close\"",
          "+          onClick={onClose}",
          "+        />",
          "-        <Button kind=\"primary\" label=\"Edit\" onClick={onEdit} />",
          "+        <Button",
          "+          kind=\"primary\"",
          "+          label=\"Edit\"",
          "+          onClick={onEdit}",
          "+        />",
          "-        <Button kind=\"link\" label=\"History\" onClick={onHistory} />",
          "+        <Button",
          "+          kind=\"link\"",
          "+          label=\"History\"",
          "+          onClick={onHistory}",
          "+        />",
          "       </footer>"},
         "Footer buttons formatted", C::mechanicalOnly, 0.96, F::high, 0.95, noChange, jsxProps, noneDetected},
    }));

    // The worker states the eligibility rule a second time, in Python: at least 6 months of tenure
    // and a fleet size of at least 5. These are the limits of rebate.ts, where a tenure under 6 or
    // a fleet under 5 returns false, and the migration uses the same 5. A new limit in one table
    // needs the same change in the others, or the example contradicts itself.
    files.append(exampleFile("workers/eligibility_worker.py", nullptr, {
        {1, 1, nullptr,
         {"-import logging",
          "-import os",
          "-from datetime import date",
          "+from datetime import date",
          "+import logging",
          "+import os",
          " ",
          " log = logging.getLogger(__name__)",
          " ",
          " ",
          "-def log_run(count):",
          "-    log.info('flagged %d accounts on %s' % (count, date.today()))",
          "+def log_run(count):",
          "+    log.info(f'flagged {count} accounts on {date.today()}')"},
         "Import order and log formatting", C::mechanicalOnly, 0.92, F::high, 0.9, noChange,
         "Import sorting; % formatting replaced by an f-string", noneDetected},
        {18, 18, "def is_candidate",
         {"     tenure = months_between(account.contract_start, today)",
          "-    return tenure >= 12",
          "+    return tenure >= 6 and account.fleet_size >= 5"},
         "Worker applies the new eligibility rule", C::businessBehavior, 0.94, F::high, 0.02,
         "Business behavior \u2014 eligibility", "Tenure threshold lowered; a fleet size condition added",
         "Which accounts the nightly worker flags for a rebate"},
    }));

    // Filled in by hand, since exampleFile sums its totals from hunks and this file has none. The
    // numbers have to agree without help from the code: 2140 added and 2140 deleted lines make the
    // 4280 omitted ones.
    FileChange rates;
    rates.path = QStringLiteral("src/data/rate-table.json");
    rates.language = Language::json;
    rates.additions = 2140;
    rates.deletions = 2140;
    rates.notAnalyzedReason = NotAnalyzedReason{NotAnalyzedReason::TooLarge{1'480'000}};
    rates.omittedLineCount = 4280;
    files.append(rates);

    // The other reason for a file without blocks. A binary file has no lines to count, so the
    // totals and the omitted count are left at their defaults.
    FileChange badge;
    badge.path = QStringLiteral("assets/fleet-badge.png");
    badge.language = Language::other;
    badge.notAnalyzedReason = NotAnalyzedReason{NotAnalyzedReason::Binary{}};
    files.append(badge);
    return files;
}

}

// The id is a constant, the same in each call and each run, so anything stored under it can be
// found again. It is parsed on the first call only.
QUuid exampleReviewID()
{
    static const QUuid id = QUuid::fromString(QStringLiteral("4127A3F8-1C29-4B4E-9D17-000000004127"));
    return id;
}

// Gives the same review each time except for analyzedAt. The first call builds the files and later
// calls reuse them; a static local is set up once even when several threads make the first call
// together.
Review exampleReview()
{
    // Built once; every review value takes a copy.
    static const QList<FileChange> files = buildExampleFiles();
    Review review;
    review.id = exampleReviewID();
    review.title = QStringLiteral("Tighten rebate eligibility for fleet accounts");
    review.workspace = QStringLiteral("Quillfen");
    review.repository = QStringLiteral("quillfen/billing-core");
    // The number is also the last part of the URL below, so the two change together.
    review.number = QStringLiteral("#4127");
    review.providerName = QStringLiteral("GitHub");
    review.providerURL = QUrl(QStringLiteral("https://github.com/quillfen/billing-core/pull/4127"));
    review.baseRef = QStringLiteral("main");
    review.headRef = QStringLiteral("feat/rebate-eligibility");
    // Both hashes have the full 40 hex digits of a SHA-1 commit id, so they take up as much room
    // as real ones.
    review.baseSHA = QStringLiteral("a3f81c2d4e5b6a7980c1d2e3f4a5b6c7d8e9f0a1");
    review.headSHA = QStringLiteral("9b4e7d1c2a3f4e5d6c7b8a9f0e1d2c3b4a5f6e7d");
    // Two hours (7200 seconds) before the call, worked out anew each time, so the example does not
    // age with the program. This is also why the review as a whole is not kept in a static, as its
    // files are.
    review.analyzedAt = QDateTime::currentDateTimeUtc().addSecs(-7200);
    review.source = {ReviewSource::Example{}};
    review.analysis = {AnalysisStatus::Complete{}};
    // QList shares its data until one side changes it, so this copy costs little, and a caller
    // that edits the files of its review leaves the static list as it was.
    review.files = files;
    // Lies under the category probability of each mechanicalOnly block, the lowest of which is
    // 0.92, and above that of the mixed block (0.71), the insufficientContext block (0.62) and two
    // of the otherBehavior blocks (0.81 and 0.78). The example therefore has blocks on both sides
    // of it; a value above 0.92 would split the mechanicalOnly blocks too.
    review.threshold = 0.85;
    return review;
}
