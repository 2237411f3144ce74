% RUN_TESTS: runs every tests/octave/test_*.m against the built toolbox
% and exits with status 1 if any fails.  Run from the project root:
%   octave-cli --no-gui --norc --no-history --eval "run('tests/octave/run_tests.m')"
here = fileparts(mfilename('fullpath'));
root = fileparts(fileparts(here));
% An installed package (pkg load ldlbox) is tested as it is; otherwise the
% toolbox folder of this tree.
if isempty(which('ldlbox_analyse'))
  addpath(fullfile(root, 'toolbox'));
end
printf('testing the toolbox in %s\n', fileparts(which('ldlbox_analyse')));
addpath(here);
files = dir(fullfile(here, 'test_*.m'));
failed = {};
for k = 1:numel(files)
  name = files(k).name(1:end-2);
  try
    feval(name);
    printf('PASS %s\n', name);
  catch err
    printf('FAIL %s: %s\n', name, err.message);
    failed{end+1} = name;
  end
end
printf('octave suite: %d passed, %d failed\n', numel(files) - numel(failed), numel(failed));
if ~isempty(failed) || isempty(files)
  exit(1);
end
