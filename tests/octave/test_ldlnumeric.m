function test_ldlnumeric()
% TEST_LDLNUMERIC: the factorization module in Octave: errors in order,
% the outputs, enlargement of far too small arrays, status 4 for a singular
% matrix, and solves through ldlsubst against Octave's backslash on
% indefinite and KKT matrices.
  A = sparse([4 1 0; 1 -3 2; 0 2 0]);
  [keep, jcn, st, det] = ldlanalyse(nnz(tril(A)), A);
  L = ldlsymb(keep, jcn, st, det);
  [a, iw, status, extra] = ldlnumeric(A, L);
  assert(status == 0 && isempty(extra) && size(extra, 2) == 1);
  assert(numel(a) == L.La && numel(iw) == L.Liw);
  x = ldlsubst(a, iw, [1; 2; 3]);
  assert(norm(A * x - [1; 2; 3]) < 1e-12);

  expect_error(@() call2(A), 'ldlnumeric requires at least 2 input arguments');
  expect_error(@() ldlnumeric(A, L), 'ldlnumeric requires at least 2 output arguments');
  expect_error(@() call2(full(A), L), 'ldlnumeric:  A must be sparse');
  expect_error(@() call2(sparse(ones(3, 2)), L), 'ldlnumeric:  A must be square');
  expect_error(@() call2(A, 1), 'ldlnumeric: 2nd input should be a structure.');
  expect_error(@() call2(A, rmfield(L, 'Jcn')), 'Missing field Lsymb.Jcn');
  expect_error(@() call2(A, rmfield(L, 'Liw')), 'Missing field Lsymb.Liw');
  expect_error(@() call2(A, L, [1 2 3], 1:7), 'ldlnumeric: CNTL requires 2 parameters');
  expect_error(@() call2(A, L, [0.1 0], 1:6), 'ldlnumeric: ICNTL requires 7 parameters');
  expect_error(@() call2(A, L, [0.1 0], [6 6 1 0 0 5 4]), ...
               'ldlnumeric: ICNTL(5) (block size) must be at least 1');
  expect_error(@() call2(sparse([4 1 0; 1 -3 0; 0 0 0]), L), ...
               'ldlnumeric: the number of entries of A on or below the diagonal differs from the length of Lsymb.Jcn');
  bad = L; bad.keep(1) = bad.keep(2);
  expect_error(@() call2(A, bad), 'ldlnumeric: Lsymb.keep and Lsymb.Jcn are not a valid analysis of A');

  % Far too small La and Liw: enlarged outputs, the same solution.
  tiny = L; tiny.La = 1; tiny.Liw = 1;
  [a2, iw2, status] = ldlnumeric(A, tiny);
  assert(status == 0 && numel(a2) > 1 && numel(iw2) > 1);
  assert(norm(ldlsubst(a2, iw2, [1; 2; 3]) - x) < 1e-12);

  % Singular: variable 3 has no entries.
  S = sparse([2 1 0; 1 3 0; 0 0 0]);
  [keep, jcn, st, det] = ldlanalyse(nnz(tril(S)), S);
  [~, ~, status, extra] = ldlnumeric(S, ldlsymb(keep, jcn, st, det));
  assert(status == 4 && extra == 1);

  % Random indefinite and KKT matrices against backslash.
  rand('seed', 7); randn('seed', 7);
  for trial = 1:6
    n = 20 + 5 * trial;
    B = sprandsym(n, 0.1) + spdiags(randn(n, 1), 0, n, n);
    H = sprandsym(n, 0.1) + 5 * speye(n);
    C = sprandn(round(n / 3), n, 0.15) + [speye(round(n / 3)), sparse(round(n / 3), n - round(n / 3))];
    K = [H C'; C sparse(size(C, 1), size(C, 1))];
    for M = {B, K}
      M = M{1};
      [keep, jcn, st, det] = ldlanalyse(nnz(tril(M)), M);
      Ls = ldlsymb(keep, jcn, st, det);
      for ic5 = [1 5 1000]
        [a, iw, status] = ldlnumeric(M, Ls, [0.1 0], [6 6 1 0 ic5 5 4]);
        assert(status == 0);
        b = (1:size(M, 1))';
        y = ldlsubst(a, iw, b);
        assert(norm(M * y - b) <= 1e-8 * (norm(M, 1) * norm(y) + norm(b)));
        assert(norm(y - M \ b) <= 1e-6 * norm(y));
      end
    end
  end
end

function call2(varargin)
% Calls ldlnumeric with the two outputs it requires.
  [~, ~] = ldlnumeric(varargin{:});
end
