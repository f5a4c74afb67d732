#!/usr/bin/env python3
"""Fails when a statement that awaits (`co_await`) holds a lambda or a braced list.

g++ 12 destroys some temporaries of an expression that holds `co_await` twice: a capturing lambda
converted to std::function or passed to a template, a coroutine lambda called in place, an aggregate
passed by value, by const reference or from a braced list. A capture that lives on the heap (a
QPointer, a QString, a std::function) is then freed twice while another copy still holds it. A value
named in a local before the statement is safe, so the rule is simply: a statement or condition that
awaits holds no lambda and no braces at all, and hands over no lambda named with `auto` (which the
call would turn into a temporary std::function): such a local is declared as the std::function.

    scripts/check-awaits.py <folder>...

The sources are read as tokens, with comments, strings, character literals and preprocessor lines
left out, so an await may run over several lines and a brace inside a string counts for nothing.
"""

import os
import re
import sys

NOT_CODE = re.compile(
    r'//[^\n]*'
    r'|/\*.*?\*/'
    r'|(?:u8|[uUL])?R"([^(\s]*)\(.*?\)\1"'
    r'|(?:u8|[uUL])?"(?:\\.|[^"\\\n])*"'
    # A character literal, never a digit separator (65'536).
    r"|(?<![\w'])(?:u8|[uUL])?'(?:\\.|[^'\\\n])+'"
    r'|^[ \t]*#(?:[^\n]*\\\n)*[^\n]*',
    re.S | re.M)
TOKEN = re.compile(r"[A-Za-z_]\w*|\d[\w'.]*|->|::|\S")

# Words after which an opening brace starts a block, not a braced list.
BLOCK_WORDS = {'else', 'do', 'try', 'const', 'override', 'final', 'noexcept', 'mutable', 'volatile',
               'constexpr', 'consteval', 'namespace', 'struct', 'class', 'union', 'enum', 'public',
               'private', 'protected', 'extern'}
# Words that head a statement whose parenthesised part is a condition or a loop's header.
HEADERS = {'if', 'while', 'for', 'switch', 'catch'}
# Words that end the statement before the next one.
STATEMENT_WORDS = {'else', 'do', 'try'}
LAMBDA_SPECIFIERS = {'mutable', 'constexpr', 'consteval', 'noexcept', 'static'}
# Tokens that can stand in a trailing return type between `->` and the body.
RETURN_TYPE = re.compile(r"[A-Za-z_]\w*|::|<|>|,|\*|&|\d[\w']*")
CLOSERS = {')': '(', ']': '[', '}': '{'}
OPENERS = {value: key for key, value in CLOSERS.items()}


def blank(match):
    return re.sub(r'[^\n]', ' ', match.group(0))


class Source:
    def __init__(self, text):
        code = NOT_CODE.sub(blank, text)
        self.tokens = []
        self.offsets = []
        for token in TOKEN.finditer(code):
            self.tokens.append(token.group(0))
            self.offsets.append(token.start())
        self.code = code
        self.partner = {}
        stack = []
        for index, token in enumerate(self.tokens):
            if token in OPENERS:
                stack.append(index)
            elif token in CLOSERS:
                while stack and self.tokens[stack[-1]] != CLOSERS[token]:
                    stack.pop()
                if stack:
                    opened = stack.pop()
                    self.partner[opened] = index
                    self.partner[index] = opened

    def at(self, index):
        return self.tokens[index] if 0 <= index < len(self.tokens) else ''

    def line(self, index):
        return self.code.count('\n', 0, self.offsets[index]) + 1

    def is_lambda_introducer(self, index):
        """Whether the `[` at index opens a lambda rather than a subscript or an attribute."""
        before = self.at(index - 1)
        if before == '[' or self.at(index + 1) == '[':
            return False
        if re.fullmatch(r"[A-Za-z_]\w*|\d[\w'.]*", before) and before not in {'return', 'co_return', 'co_await',
                                                                              'co_yield', 'case'}:
            return False
        if before in {')', ']'}:
            return False
        close = self.partner.get(index)
        if close is None:
            return False
        after = self.at(close + 1)
        return after in {'(', '{', '<', '->'} or after in LAMBDA_SPECIFIERS

    def lambda_of_body(self, brace):
        """The introducer of the lambda whose body opens at brace, or None when it is no lambda's body."""
        index = brace - 1
        while self.at(index) in LAMBDA_SPECIFIERS:
            index -= 1
        if self.at(index) == ')' and self.at(self.partner.get(index, -1) - 1) == 'noexcept':
            index = self.partner[index] - 2
            while self.at(index) in LAMBDA_SPECIFIERS:
                index -= 1
        if self.at(index) not in {')', ']'}:
            # A trailing return type: back over it to its arrow.
            arrow = index
            while arrow >= 0 and self.at(arrow) != '->' and RETURN_TYPE.fullmatch(self.at(arrow)):
                arrow -= 1
            if self.at(arrow) != '->':
                return None
            index = arrow - 1
            while self.at(index) in LAMBDA_SPECIFIERS:
                index -= 1
        if self.at(index) == ')':
            opened = self.partner.get(index)
            if opened is None:
                return None
            index = opened - 1
            if self.at(index) == '>':
                # A template lambda's parameter list: []<typename T>(T value) {...}
                depth = 0
                while index >= 0:
                    depth += {'>': 1, '<': -1}.get(self.at(index), 0)
                    if depth == 0:
                        break
                    index -= 1
                index -= 1
        if self.at(index) == ']':
            opened = self.partner.get(index)
            if opened is not None and self.is_lambda_introducer(opened):
                return opened
        return None

    def is_braced_list(self, brace):
        """Whether the `{` at brace opens a braced list (an initializer) rather than a block or a body."""
        if self.lambda_of_body(brace) is not None:
            return False
        before = self.at(brace - 1)
        if before == '{':
            return self.is_braced_list(brace - 1)
        if before in {'=', '(', ',', '[', 'return', 'co_return', 'co_yield', 'co_await', '?', '<', '&&', '||',
                      '+', '-', '!', '|', '&', '*', '/', '%', '^'}:
            return True
        if before == '>':
            # A template's braced list, QList<int>{...}, unless a trailing return type heads a body.
            index = brace - 1
            while index >= 0 and self.at(index) != '->' and RETURN_TYPE.fullmatch(self.at(index)):
                index -= 1
            return self.at(index) != '->'
        return bool(re.fullmatch(r'[A-Za-z_]\w*', before)) and before not in BLOCK_WORDS

    def statement_start(self, index):
        """The first token of the statement, or of the condition, that holds the token at index."""
        at = index - 1
        while at >= 0:
            token = self.tokens[at]
            if token == ';' or token in STATEMENT_WORDS:
                return at + 1
            if token == ':' and self.at(at - 1) in {'public', 'private', 'protected', 'default'}:
                return at + 1
            if token in {')', ']', '}'}:
                opened = self.partner.get(at)
                if opened is None:
                    return at + 1
                if token == ')' and self.at(opened - 1) in HEADERS:
                    return at + 1
                if token == ')' and self.at(opened - 1) == 'constexpr' and self.at(opened - 2) == 'if':
                    return at + 1
                if token == '}' and not self.is_braced_list(opened) and self.lambda_of_body(opened) is None:
                    return at + 1
                at = opened - 1
                continue
            if token in {'(', '[', '{'}:
                # An opening bracket whose closing one lies past the await.
                if token == '(' and self.at(at - 1) in HEADERS:
                    return at + 1
                if token == '(' and self.at(at - 1) == 'constexpr' and self.at(at - 2) == 'if':
                    return at + 1
                if token == '{' and not self.is_braced_list(at):
                    return at + 1
            at -= 1
        return 0

    def statement_end(self, start):
        """The token past the statement or condition that begins at start."""
        at = start
        while at < len(self.tokens):
            token = self.tokens[at]
            if token == ';' or token in CLOSERS:
                return at
            if token in OPENERS:
                closed = self.partner.get(at)
                if closed is None:
                    return len(self.tokens)
                at = closed
            at += 1
        return at

    def enclosing_block(self, index):
        """The `{` of the innermost block or body that holds the token at index, or -1 at file scope."""
        at = index - 1
        while at >= 0:
            token = self.tokens[at]
            if token in CLOSERS and at in self.partner:
                at = self.partner[at] - 1
                continue
            if token == '{':
                return at
            at -= 1
        return -1

    def holds(self, block, index):
        return block < 0 or block < index < self.partner.get(block, len(self.tokens))

    def auto_lambdas(self):
        """The lambdas named with `auto`: each name with the block it is declared in and where."""
        named = []
        for index, token in enumerate(self.tokens):
            if token == 'auto' and self.at(index + 2) == '=' and self.at(index + 3) == '[' \
                    and re.fullmatch(r'[A-Za-z_]\w*', self.at(index + 1)) and self.is_lambda_introducer(index + 3):
                named.append((self.at(index + 1), self.enclosing_block(index), index))
        return named

    def handed_lambda(self, start, end, named):
        """A lambda named with `auto` that the tokens from start to end hand over as an argument: the
        parameter, a std::function, is then a temporary made from it."""
        for at in range(start, end):
            token = self.tokens[at]
            if self.at(at - 1) in {'.', '->', '::'} or self.at(at + 1) not in {')', ','}:
                continue
            for name, block, declared in named:
                if name == token and declared < start and self.holds(block, at):
                    return f'the lambda {name} as an argument'
        return None

    def problems(self):
        """Yields the line and the reason of each statement that awaits with a lambda or braces in it."""
        reported = set()
        named = self.auto_lambdas()
        for index, token in enumerate(self.tokens):
            if token != 'co_await':
                continue
            start = self.statement_start(index)
            if start in reported:
                continue
            end = self.statement_end(start)
            why = self.temporary(start, end)
            if why:
                reported.add(start)
                yield self.line(index), why + ': name it in a local before the co_await'
                continue
            handed = self.handed_lambda(start, end, named)
            if handed:
                reported.add(start)
                yield self.line(index), handed + ': declare it as the std::function it becomes'

    def temporary(self, start, end):
        """What in the tokens from start to end would be a lambda or a braced list, if anything."""
        at = start
        while at < end:
            token = self.tokens[at]
            if token == '[' and self.is_lambda_introducer(at):
                return 'a lambda'
            if token == '{':
                return 'a lambda' if self.lambda_of_body(at) is not None else 'a braced list'
            at += 1
        return None


def check(path):
    with open(path, encoding='utf-8') as file:
        source = Source(file.read())
    for line, what in source.problems():
        yield f'{path}:{line}: an awaiting statement holds {what}'


def main():
    if len(sys.argv) < 2:
        sys.exit('usage: check-awaits.py <folder>...')
    problems = []
    for root in sys.argv[1:]:
        for directory, folders, files in os.walk(root):
            folders[:] = sorted(folder for folder in folders if folder != 'node_modules')
            for name in sorted(files):
                if name.endswith(('.cpp', '.h')):
                    problems.extend(check(os.path.join(directory, name)))
    for problem in problems:
        print(problem)
    print(f'{len(problems)} awaiting statements that hold a temporary')
    sys.exit(1 if problems else 0)


if __name__ == '__main__':
    main()
