"""The translation zuvovev-nvcc makes of preprocessed CUDA source: launches and extern __shared__
become the stand-in's forms, everything else is left exactly as it was, and lines keep their
numbers. Run: python3 tests/translate/test_translate.py"""

import importlib.machinery
import importlib.util
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "..", "tools", "zuvovev-nvcc")
loader = importlib.machinery.SourceFileLoader("zuvovev_nvcc", TOOL)
spec = importlib.util.spec_from_loader("zuvovev_nvcc", loader)
nvcc = importlib.util.module_from_spec(spec)
loader.exec_module(nvcc)

LAUNCH = "::zuvovev::hostgpu::detail::chevron("


class Launches(unittest.TestCase):
    def test_forms_of_the_callee_and_config(self):
        cases = [
            ("k<<<1, 2>>>(a, b);", '"k"', "k(zuvovev_p...)", "1, 2)(a, b)"),
            ("ns::k<float><<<g, b, 0, s>>>(x);", '"ns::k<float>"', "ns::k<float>(zuvovev_p...)",
             "g, b, 0, s)(x)"),
            ("reduce<256, T><<<n / 2, 256, smem>>>(in, out);", '"reduce<256, T>"', None,
             "n / 2, 256, smem)(in, out)"),
            ("(*fp)<<<1, 1>>>();", '"(*fp)"', "(*fp)(zuvovev_p...)", "1, 1)()"),
            ("::k<<<f(1, 2), dim3(3, 4)>>>(p);", '"::k"', None, "f(1, 2), dim3(3, 4))(p)"),
            ("k<<<a >> 1, b>>>(v);", '"k"', None, "a >> 1, b)(v)"),
        ]
        for src, name, call, tail in cases:
            with self.subTest(src=src):
                out = nvcc.translate(src)
                self.assertIn(LAUNCH + name, out)
                if call:
                    self.assertIn(call, out)
                self.assertIn(tail, out)
                self.assertNotIn("<<<", out)

    def test_literal_zero_meets_a_pointer(self):
        out = nvcc.translate("k<<<1, 1>>>(0, x, 10, __null);")
        self.assertEqual(out.count("literal_zero"), 2)
        self.assertIn(", x, 10,", out)

    def test_text_that_is_no_launch_is_kept(self):
        cases = [
            'const char* s = "k<<<1, 1>>>(x)";',
            'auto r = R"(raw <<<2, 2>>>() "quoted")";',
            "auto r = R\"d(also )\" <<<3>>>() )d\";",
            "char c = '<'; int n = 1'000 << 2;",
            "std::ostream& operator<<<char>(std::ostream&, const box<char>&);",
            "# 12 \"k<<<1,1>>>().cu\"\nint x;",
            "x = a << b; y = c >> d;",
        ]
        for src in cases:
            with self.subTest(src=src):
                self.assertEqual(nvcc.translate(src), src)

    def test_lines_keep_their_numbers(self):
        src = "int a;\nadd<<<\n  3,\n  32>>>(d,\n  2);\nint after = __LINE__;\n"
        out = nvcc.translate(src)
        self.assertEqual(out.count("\n"), src.count("\n"))
        self.assertTrue(out.splitlines()[5].startswith("int after"))


class Positions(unittest.TestCase):
    def test_an_error_names_the_original_file_and_line(self):
        text = '# 1 "a.cu"\nint a;\n# 40 "b.cuh" 1\nint b;\nint c;\n'
        self.assertEqual(nvcc.original_position(text, text.index("int c")), ("b.cuh", 41))
        self.assertEqual(nvcc.original_position(text, text.index("int a")), ("a.cu", 1))


class SystemHeaderMarkers(unittest.TestCase):
    # A macro from a header included with -isystem (an installed package) expands between line
    # markers, also inside a declaration or a launch; the markers stay, the code is translated.
    def test_markers_inside_a_shared_declaration_and_a_launch(self):
        src = ('void k() {\n    extern \n# 23 "a.cu" 3 4\n          __zuvovev_shared__ \n'
               '# 23 "a.cu"\n   long long s[];\n  int after;\n}\n'
               'void h() { k<<<\n# 9 "a.cu" 3 4\n64\n# 9 "a.cu"\n, 32>>>(x); }\n')
        out = nvcc.translate(src)
        self.assertIn("long long* const s =", out)
        self.assertIn("chevron(\"k\"", out)
        self.assertIn("64 , 32)(x)", " ".join(out.split()))
        self.assertEqual(out.count("\n"), src.count("\n"))
        self.assertEqual(out.count('# 23 "a.cu"'), 2, "markers kept")
        self.assertEqual(out.count('# 9 "a.cu"'), 2)


class SharedMemory(unittest.TestCase):
    def test_extern_shared_in_functions_is_the_dynamic_memory(self):
        cases = [
            ("void k() { extern __zuvovev_shared__ float s[]; s[0] = 1; }", "float* const s ="),
            ("void k() { extern __zuvovev_shared__ __attribute__((aligned(16))) unsigned char m[ ]; }",
             "unsigned char* const m ="),
            ("template <class T> void k() { extern __zuvovev_shared__ volatile T buf[]; }",
             "volatile T* const buf ="),
            ("namespace a { void k() { if (1) { extern __zuvovev_shared__ int v[]; } } }",
             "int* const v ="),
        ]
        for src, want in cases:
            with self.subTest(src=src):
                out = nvcc.translate(src)
                self.assertIn(want, out)
                self.assertIn("dynamic_shared", out)
                self.assertNotIn("__zuvovev_shared__", out)

    def test_static_shared_and_namespace_scope(self):
        out = nvcc.translate("void k() { __zuvovev_shared__ float t[4][5]; static __zuvovev_shared__ int c; }")
        self.assertIn("static thread_local float t[4][5]", out)
        self.assertIn("static thread_local int c", out)
        self.assertNotIn("static static", out)
        refused = nvcc.translate('namespace n { extern __zuvovev_shared__ float s[]; }\nextern "C" { }')
        self.assertIn("namespace_extern_shared<float>", refused)
        self.assertIn("not supported", refused)


if __name__ == "__main__":
    unittest.main()
