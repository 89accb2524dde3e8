#!/usr/bin/env python3
"""The Waybar module users copy: it must parse as Waybar reads its config (JSON
with // and /* */ comments) and run the status mode with JSON output."""

import json
import unittest
from pathlib import Path

MODULE = Path(__file__).resolve().parents[2] / "contrib" / "waybar-module.jsonc"


def without_comments(text):
    """Drops // and /* */ comments outside strings, as Waybar does."""
    kept, i, in_string = [], 0, False
    while i < len(text):
        c = text[i]
        if in_string:
            kept.append(text[i : i + 2] if c == "\\" else c)
            i += 2 if c == "\\" else 1
            in_string = c != '"'
        elif text.startswith("//", i):
            end = text.find("\n", i)
            i = len(text) if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            if end < 0:
                raise ValueError("unterminated /* comment")
            kept.append(" ")
            i = end + 2
        else:
            kept.append(c)
            in_string = c == '"'
            i += 1
    return "".join(kept)


class CommentsTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            ('{"a": 1} // note', {"a": 1}),
            ('{"a": /* x */ 1}', {"a": 1}),
            ('{"url": "https://x//y", "b": "/* kept */"}', {"url": "https://x//y", "b": "/* kept */"}),
            ('{"q": "say \\"//\\" here"} /* end */', {"q": 'say "//" here'}),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(json.loads(without_comments(text)), expected)

    def test_unterminated_block_comment_is_refused(self):
        with self.assertRaises(ValueError):
            without_comments('{"a": 1} /* open')


class ModuleTest(unittest.TestCase):
    def test_module_runs_the_status_mode_with_json_output(self):
        config = json.loads(without_comments(MODULE.read_text(encoding="utf-8")))
        module = config["custom/reelkeep"]
        self.assertEqual(module["exec"], "reelkeep --status")
        self.assertEqual(module["return-type"], "json")


if __name__ == "__main__":
    unittest.main()
