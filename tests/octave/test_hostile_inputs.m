function test_hostile_inputs()
% TEST_HOSTILE_INPUTS: careless and hostile inputs in Octave.  Structure
% arrays that are not 1-by-1 (once a segfault), matrices that do not belong
% to their record, out-of-range and empty controls, complex values, the
% analysis's status-1 chain, an empty right-hand side with 2^31-1 columns,
% and each message printed once with its module's name.

  rand('seed', 11); randn('seed', 11);

  % A definite chain on a 2-D Laplacian plus identity.
  k = 6; n = k * k;
  e = ones(k, 1);
  T = spdiags([-e 2*e -e], -1:1, k, k);
  P = kron(speye(k), T) + kron(T, speye(k)) + speye(n);
  R = structplan(P, permfill(P));
  R.tmpsiz = ldltmpsiz(R);
  [L, d] = numfactor(R, P);
  F = R; F.L = L;
  p = R.perm(:);

  % 0-by-0 structures with the record's fields: refused, no crash.
  notOne = 'Parameter `L'' should be a 1-by-1 structure.';
  expect_error(@() numfactor(R([]), P), notOne);
  expect_error(@() numfactor([R R], P), notOne);
  expect_error(@() numfactor(R, P, struct('maxu', {})), 'Parameter `pars'' should be a 1-by-1 structure.');
  expect_error(@() lsweep(F([]), ones(n, 1)), notOne);
  expect_error(@() ltsweep(F([]), ones(n, 1)), notOne);

  % P must be the symmetric matrix of the record: an entry outside the
  % pattern, one triangle, unsymmetric values.
  [i, j] = find(tril(spones(R.L) == 0, -1), 1);
  Q = P;
  Q(p(i), p(j)) = -0.5; Q(p(j), p(i)) = -0.5;
  expect_error(@() numfactor(R, Q), 'P has entries outside the pattern of L.L.');
  unsym = 'P must be symmetric, with both triangles stored and no entry repeated.';
  expect_error(@() numfactor(R, tril(P)), unsym);
  U = P; U(2, 1) = U(2, 1) + 0.25;
  expect_error(@() numfactor(R, U), unsym);
  % Products such as B*D*B' are symmetric only up to rounding: accepted.
  B = sprandn(n, 2 * n, 0.05) + [speye(n) sparse(n, n)];
  D = spdiags(rand(2 * n, 1) + 0.1, 0, 2 * n, 2 * n);
  N = B * D * B';
  RN = structplan(N, permfill(N));
  RN.tmpsiz = ldltmpsiz(RN);
  [LN, dN] = numfactor(RN, N);
  pn = RN.perm(:);
  assert(norm(LN * diag(dN) * LN' - N(pn, pn), 1) <= 1e-12 * norm(N, 1));

  % Controls: maxu <= 0 once gave d = Inf; NaN and empty values.
  expect_error(@() numfactor(R, P, struct('maxu', 0)), 'pars.maxu should be a positive number.');
  expect_error(@() numfactor(R, P, struct('maxu', NaN)), 'pars.maxu should be a positive number.');
  expect_error(@() numfactor(R, P, struct('canceltol', NaN)), 'pars.canceltol should be a number, not NaN.');
  expect_error(@() numfactor(R, P, struct('maxu', [])), 'pars.maxu should be a real scalar.');
  expect_error(@() numfactor(R, P, struct('abstol', {{1}})), 'pars.abstol should be a real scalar.');
  expect_error(@() numfactor(setfield(R, 'tmpsiz', []), P), 'L.tmpsiz should be a real scalar.');
  expect_error(@() numfactor(setfield(R, 'tmpsiz', {5}), P), 'L.tmpsiz should be a real scalar.');
  % Any numeric class or logical still serves as a scalar.
  [~, d2] = numfactor(setfield(R, 'tmpsiz', int32(R.tmpsiz)), P, struct('delay', true));
  assert(isequal(d2, d));

  % Complex values are refused, not made real.
  expect_error(@() numfactor(R, P + 1i * P), 'P should be real.');
  expect_error(@() lsweep(F, ones(n, 1) + 1i), 'b should be real.');
  expect_error(@() ltsweep(F, ones(n, 1) + 1i), 'b should be real.');
  expect_error(@() lsweep(F, sparse(ones(n, 1) + 1i), sparse(ones(n, 1))), 'b should be real.');
  Fc = F; Fc.L = F.L * (1 + 1i);
  expect_error(@() lsweep(Fc, ones(n, 1)), 'L.L should be real.');
  expect_error(@() structplan(P, p + 1i), 'perm must be real');

  % Nothing to do: a 0 x (2^31-1) right-hand side returns at once.
  E = structplan(sparse(0, 0), zeros(0, 1));
  tic;
  z = lsweep(E, zeros(0, 2^31 - 1));
  w = ltsweep(E, zeros(0, 2^31 - 1));
  assert(toc < 2);
  assert(isequal(size(z), [0, 2^31 - 1]) && isequal(size(w), [0, 2^31 - 1]));

  % Indefinite chain.
  K = sparse([4 1 0 1; 1 -3 2 0; 0 2 0 1; 1 0 1 -2]);
  b = [1; 2; 3; 4];
  [keep, jcn, st, det] = ldlanalyse(nnz(tril(K)), K);
  Ls = ldlsymb(keep, jcn, st, det);
  expect_error(@() call2(K, Ls([])), 'ldlnumeric: 2nd input should be a 1-by-1 structure.');
  expect_error(@() call2(K, [Ls Ls]), 'ldlnumeric: 2nd input should be a 1-by-1 structure.');
  expect_error(@() call2(K, setfield(Ls, 'La', {})), 'ldlnumeric: Lsymb.La must be a real scalar');
  expect_error(@() call2(K, setfield(Ls, 'Liw', [])), 'ldlnumeric: Lsymb.Liw must be a real scalar');
  expect_error(@() call5(K, Ls), 'ldlnumeric returns at most 4 output arguments');
  expect_error(@() call2(K + 1i * K, Ls), 'ldlnumeric:  A must be real');
  % Same count in the lower triangle, one entry moved: refused.
  M = K; M(4, 1) = 0; M(1, 4) = 0; M(4, 2) = 1; M(2, 4) = 1;
  assert(nnz(tril(M)) == nnz(tril(K)));
  expect_error(@() call2(M, Ls), 'ldlnumeric: A does not have the pattern Lsymb was analysed for');

  % The documented status-1 path: more pairs than entries.
  [keep, jcn, st, det] = ldlanalyse(nnz(tril(K)) + 2, K);
  assert(st == 1 && isequal(det(:)', 2));
  Ls1 = ldlsymb(keep, jcn, st, det);
  [a, iw, status] = ldlnumeric(K, Ls1);
  assert(status == 0);
  x = ldlsubst(a, iw, b);
  assert(norm(K * x - b) <= 1e-12 * norm(b));
  assert(norm(x - K \ b) <= 1e-12 * norm(x));

  % Sizes checked before any work: n too large, ne far too large.
  expect_error(@() call4(0, sparse(429496730, 429496730)), 'ldlanalyse:  A is too large');
  tic;
  expect_error(@() call4(1e9, speye(5)), ...
               'ldlanalyse: ne exceeds the number of entries in the lower triangle of A by more than n(n+1)/2');
  assert(toc < 1);

  % Messages that begin with the module's name carry it once; the others
  % get Octave's "name: " prefix.
  once = {@() call2(K, Ls, [1 2 3]), 'ldlnumeric: CNTL requires 2 parameters'
          @() call3(K), 'ldlanalyse requires 4 output arguments'
          @() permfill(), 'permfill requires 1 input argument.'
          @() ldlsubst(1, 2), 'ldlsubst requires at least 3 input arguments'
          @() numfactor(R), 'numfactor requires more input arguments'
          @() call2(full(K), Ls), 'ldlnumeric:  A must be sparse'
          @() numfactor(rmfield(R, 'perm'), P), 'numfactor: Missing field L.perm.'
          @() lsweep(F, ones(n + 1, 1)), 'lsweep: Size mismatch b.'};
  for t = 1:size(once, 1)
    try
      once{t, 1}();
      error('test_hostile_inputs:none', 'no error for "%s"', once{t, 2});
    catch err
      assert(strcmp(err.message, once{t, 2}), 'got "%s", want "%s"', err.message, once{t, 2});
    end
  end
end

function call2(varargin)
  [~, ~] = ldlnumeric(varargin{:});
end

function call5(varargin)
  [~, ~, ~, ~, ~] = ldlnumeric(varargin{:});
end

function call3(varargin)
  [~, ~, ~] = ldlanalyse(1, varargin{:});
end

function call4(varargin)
  [~, ~, ~, ~] = ldlanalyse(varargin{:});
end
