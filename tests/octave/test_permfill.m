function test_permfill()
% TEST_PERMFILL  permfill in the real host: the reference orderings, every
% error message, random symmetric patterns, inputs left unchanged.

  % Reference orderings.
  path5 = spdiags(ones(5, 3), -1:1, 5, 5);
  assert(isequal(permfill(path5), [5 1 4 2 3]'));
  assert(isequal(permfill(path5 - diag(diag(path5))), [5 1 4 2 3]'));  % no diagonal
  assert(isequal(permfill(sparse(ones(4))), [4 1 2 3]'));
  arrow = speye(5); arrow(1, :) = 1; arrow(:, 1) = 1;
  assert(isequal(permfill(arrow), [5 4 3 2 1]'));
  g = zeros(9);
  for r = 0:2
    for c = 0:2
      v = 3*r + c + 1;
      if c < 2, g(v, v+1) = 1; g(v+1, v) = 1; end
      if r < 2, g(v, v+3) = 1; g(v+3, v) = 1; end
    end
  end
  assert(isequal(permfill(sparse(g)), [9 7 3 1 8 2 6 4 5]'));
  assert(isequal(permfill(sparse(g + 4*eye(9))), [9 7 3 1 8 2 6 4 5]'));
  assert(isequal(permfill(speye(4)), [4 3 2 1]'));
  assert(isequal(permfill(sparse(3, 3)), [3 2 1]'));
  p0 = permfill(sparse(0, 0));
  assert(isequal(size(p0), [0 1]));
  assert(isa(p0, 'double'));

  % Every error message, in the order the checks run.
  expect_error(@() permfill(), 'permfill requires 1 input argument.');
  expect_error(@() two_outputs(path5), 'permfill generates 1 output argument.');
  expect_error(@() two_outputs(ones(3)), 'permfill generates 1 output argument.');
  expect_error(@() permfill(ones(3)), 'Input matrix must be sparse');
  expect_error(@() permfill(3), 'Input matrix must be sparse');
  expect_error(@() permfill(sparse(ones(2, 3))), 'X should be square.');
  expect_error(@() permfill(sparse([1 0 0; 1 1 0])), 'X should be square.');  % before symmetry
  expect_error(@() permfill(sparse([0 0; 1 0])), ...
               'X must be structurally symmetric with no repeated entries.');
  expect_error(@() permfill(sparse([1 0; 1 1])), ...
               'X must be structurally symmetric with no repeated entries.');
  expect_error(@() permfill(sparse(triu(ones(4)))), ...
               'X must be structurally symmetric with no repeated entries.');

  % Values, complex parts and extra arguments are not looked at.
  c = path5 * (1 + 2i);
  assert(isequal(permfill(c), [5 1 4 2 3]'));
  assert(isequal(permfill(path5, 'ignored', 7), [5 1 4 2 3]'));
  assert(isequal(permfill(-path5), [5 1 4 2 3]'));

  % Random symmetric patterns: valid permutations, input unchanged, never
  % more fill than the natural order on grids, close to Octave's amd.
  rand('seed', 17);
  for trial = 1:40
    n = 1 + floor(rand() * 120);
    a = sprand(n, n, 0.02 + 0.1 * rand());
    a = spones(a + a');
    if mod(trial, 2), a = a + speye(n); end
    % find() copies the contents out, so an in-place change of the shared
    % data would show up.
    [i0, j0, v0] = find(a);
    p = permfill(a);
    [i1, j1, v1] = find(a);
    assert(isequal(i0, i1) && isequal(j0, j1) && isequal(v0, v1));
    assert(isequal(size(p), [n 1]));
    assert(isequal(sort(p), (1:n)'));
  end
  for k = [5 12 30]
    T = spdiags([-ones(k, 1) 2*ones(k, 1) -ones(k, 1)], -1:1, k, k);
    A = kron(T, speye(k)) + kron(speye(k), T);
    p = permfill(A);
    assert(isequal(sort(p), (1:k*k)'));
    fill_mmd = nnz(chol(A(p, p)));
    assert(fill_mmd <= nnz(chol(A)));
    q = amd(A);
    assert(fill_mmd <= 1.3 * nnz(chol(A(q, q))));
  end
end

function two_outputs(x)
  [a, b] = permfill(x); %#ok<ASGLU>
end
